// Nothing is allocated while frames are processed: both runs, in-process,
// over a short and a long stream, make the same number of allocations (the
// long one has thousands of frames more), and none at all is expected.
//
// The global operator new of the whole test binary is replaced here; it
// counts only while `counting` is set, around the runs below.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/precision.h"
#include "core/settings.h"
#include "host/startup.h"
#include "tests/support/blackbox.h"
#include "tests/support/stdin_feed.h"
#include "tools/standin/standin_host.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void* counted_allocation(std::size_t size) {
  if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return counted_allocation(size); }
void* operator new[](std::size_t size) { return counted_allocation(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace zuk::allocation_test {
namespace {

// Standard output goes to /dev/null while a run sends its start message.
class QuietStdout {
 public:
  QuietStdout() : saved_(::dup(STDOUT_FILENO)) {
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;
  ~QuietStdout() {
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
  }

 private:
  int saved_;
};

std::vector<std::uint8_t> noise_stream(double seconds) {
  std::vector<std::int16_t> samples(static_cast<std::size_t>(seconds * 22050));
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    x = x * 1664525u + 1013904223u;
    // Loud noise with a quiet stretch every second, so both kinds of frame occur.
    samples[i] = (i / 22050) % 4 == 3 ? 0 : static_cast<std::int16_t>(static_cast<std::int32_t>(x >> 16) - 32768);
  }
  return standin::samples_to_bytes(samples);
}

Settings run_settings(const std::string& fname, const std::string& cal_name, bool calibrate) {
  Settings s;
  s.calibrate = calibrate;
  s.sample_ms = 1000.0 / 22050;
  s.window_ms = 20;
  s.step_ms = 10;
  s.amp_factor = to_double(std::sqrt(2.0L));
  s.high_khz = to_double(0.5L / s.sample_ms);
  s.fname = fname;
  s.sname = "s1";
  s.cal_name = cal_name;
  return s;
}

// Allocations made by one run over `seconds` of stream.
template <typename Run>
long allocations_of(Run run, double seconds) {
  const std::vector<std::uint8_t> stream = noise_stream(seconds);
  test_support::StdinFeed feed(stream);
  QuietStdout quiet;
  allocations = 0;
  counting = true;
  run();
  counting = false;
  return allocations.load();
}

TEST(FrameLoopAllocation, AnalysisRunAllocatesNothingPerFrame) {
  blackbox::TempDir dir;
  const Settings s = run_settings((dir / "result.txt").string(), "", false);
  const long short_run = allocations_of([&] { run_by_settings(s); }, 1);
  const long long_run = allocations_of([&] { run_by_settings(s); }, 120);  // 12,000 frames
  EXPECT_EQ(short_run, long_run);
  EXPECT_EQ(long_run, 0);
  EXPECT_GT(blackbox::read_file(dir / "result.txt").size(), 12000u * 60);
}

TEST(FrameLoopAllocation, CalibrationRunAllocatesNothingPerFrame) {
  blackbox::TempDir dir;
  const Settings s = run_settings("", (dir / "cal.txt").string(), true);
  const long short_run = allocations_of([&] { run_by_settings(s); }, 1);
  const long long_run = allocations_of([&] { run_by_settings(s); }, 120);
  EXPECT_EQ(short_run, long_run);
  EXPECT_EQ(long_run, 0);
  EXPECT_EQ(blackbox::split_lines(blackbox::read_file(dir / "cal.txt")).size(), 513u);
}

}  // namespace
}  // namespace zuk::allocation_test
