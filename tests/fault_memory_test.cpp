// zuk under faults the stand-in host cannot play: a host that closes zuk's
// standard output early, and streams too long to hold in memory (millions
// of samples; the peak memory of a 10-minute and a much longer stream).
// A small driver of its own starts zuk with fork/exec, gives it the host's
// replies as packets of a SOCK_SEQPACKET socket (one packet, one read) and
// generates the stream packet by packet.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/standin/standin_host.h"

namespace zuk::fault_memory_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

[[noreturn]] void fail_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

using Scratch = test_support::ScratchDir;
using test_support::read_file;


// Sample i of a stream, computed on demand so that no stream is held whole.
using SampleAt = std::function<std::int16_t(std::uint64_t)>;

// Reproducible noise: a hash of the sample number.
std::int16_t noise_at(std::uint64_t i) {
  std::uint64_t x = (i + 1) * 0x9E3779B97F4A7C15ull;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(x >> 48) / 4);  // about -8192..8191
}

enum class StdoutEnd {
  read_to_end,           // the host reads everything zuk writes
  closed_at_start,       // the host closes its end before zuk writes anything
  closed_after_initiate  // ... once "initiate_binary_IO" has arrived
};

struct RawScript {
  std::vector<std::string> args;
  // One packet each, sent at once in this order: the replies to the queries.
  std::vector<std::string> replies;
  std::uint64_t stream_samples = 0;
  SampleAt sample = noise_at;
  StdoutEnd stdout_end = StdoutEnd::read_to_end;
  std::string working_dir;
  int timeout_ms = 60000;
};

struct RawResult {
  std::string output;  // what zuk wrote to stdout while the host still read it
  std::string errors;  // everything zuk wrote to stderr
  bool exited = false;
  int exit_status = -1;
  int term_signal = 0;
  bool timed_out = false;
  std::uint64_t stream_bytes_sent = 0;
  // zuk's peak resident memory (VmHWM) once the whole stream was handed
  // over, in KiB; -1 when zuk had ended before.
  long peak_kib = -1;
};

// The peak resident set of a running process, from /proc: exact for that
// process alone. (The rusage of a reaped child would include the memory of
// the test process that forked it.)
long peak_resident_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

void set_nonblocking(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0) fail_errno("fcntl");
}

RawResult run_raw(const RawScript& script) {
  int sock[2], out[2], err[2];
  if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sock) != 0) fail_errno("socketpair");
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) fail_errno("pipe2");

  // Everything the child needs is made before the fork.
  std::vector<std::string> argv_text = {ZUK_BINARY};
  argv_text.insert(argv_text.end(), script.args.begin(), script.args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) fail_errno("fork");
  if (pid == 0) {
    // zuk gets default signal handling and no blocked signals, so that a
    // write to a closed pipe would kill it unless it guards itself.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(sock[1], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    if (!script.working_dir.empty() && ::chdir(script.working_dir.c_str()) != 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(sock[1]);
  ::close(out[1]);
  ::close(err[1]);
  int in_fd = sock[0], out_fd = out[0], err_fd = err[0];
  set_nonblocking(in_fd);
  set_nonblocking(out_fd);
  set_nonblocking(err_fd);

  RawResult result;
  if (script.stdout_end == StdoutEnd::closed_at_start) {
    ::close(out_fd);
    out_fd = -1;
  }
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(script.timeout_ms);
  std::size_t next_reply = 0;
  std::uint64_t next_sample = 0;
  std::array<char, standin::MAX_PACKET> packet{};
  std::size_t packet_len = 0;
  bool packet_is_stream = false;
  bool stream_done = false;

  // Fills `packet` with the next reply or the next part of the stream.
  auto next_packet = [&]() -> bool {
    if (next_reply < script.replies.size()) {
      const std::string& reply = script.replies[next_reply++];
      packet_len = reply.copy(packet.data(), packet.size());
      packet_is_stream = false;
      return true;
    }
    if (next_sample == script.stream_samples) return false;
    packet_len = 0;
    while (packet_len + 2 <= packet.size() && next_sample < script.stream_samples) {
      const auto word = static_cast<std::uint16_t>(script.sample(next_sample++));
      packet[packet_len++] = static_cast<char>(word & 0xFFu);
      packet[packet_len++] = static_cast<char>(word >> 8);
    }
    packet_is_stream = true;
    return true;
  };
  auto end_input = [&]() {
    if (in_fd >= 0) {
      if (result.peak_kib < 0) result.peak_kib = peak_resident_kib(pid);
      ::shutdown(in_fd, SHUT_WR);
      ::close(in_fd);
      in_fd = -1;
    }
    stream_done = true;
  };
  bool have_packet = next_packet();
  if (!have_packet) end_input();

  std::array<char, 65536> buffer{};
  auto drain = [&](int& fd, std::string& sink) {
    for (;;) {
      const ssize_t got = ::read(fd, buffer.data(), buffer.size());
      if (got > 0) {
        sink.append(buffer.data(), static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      ::close(fd);
      fd = -1;
      return;
    }
  };

  while (out_fd >= 0 || err_fd >= 0 || !stream_done) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      result.timed_out = true;
      break;
    }
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    if (in_fd >= 0) fds[count++] = {in_fd, POLLOUT, 0};
    if (count == 0) break;
    if (::poll(fds.data(), count, static_cast<int>(std::min<long long>(left, 1000))) < 0 && errno != EINTR) {
      fail_errno("poll");
    }
    if (out_fd >= 0) {
      drain(out_fd, result.output);
      if (script.stdout_end == StdoutEnd::closed_after_initiate && out_fd >= 0 &&
          result.output.find("initiate_binary_IO") != std::string::npos) {
        ::close(out_fd);
        out_fd = -1;
      }
    }
    if (err_fd >= 0) drain(err_fd, result.errors);
    while (in_fd >= 0 && have_packet) {
      const ssize_t sent = ::send(in_fd, packet.data(), packet_len, MSG_EOR | MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (sent < 0) {  // zuk reads no more (it has ended)
        end_input();
        break;
      }
      if (packet_is_stream) result.stream_bytes_sent += packet_len;
      have_packet = next_packet();
      if (!have_packet) end_input();
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  if (out_fd >= 0) ::close(out_fd);
  if (err_fd >= 0) ::close(err_fd);

  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, result.timed_out ? 0 : WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) fail_errno("waitpid");
    if (Clock::now() > deadline && !result.timed_out) result.timed_out = true;
    if (result.timed_out) {
      ::kill(pid, SIGKILL);
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  result.exited = WIFEXITED(status);
  result.exit_status = result.exited ? WEXITSTATUS(status) : -1;
  result.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return result;
}

void expect_exit_0(const RawResult& r) {
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.exited) << "killed by signal " << r.term_signal;
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.errors, "");
}

// The same run through the stand-in host, as the reference.
standin::HostResult standin_run(const RawScript& raw, const std::string& fname) {
  standin::HostScript script;
  script.zuk_path = ZUK_BINARY;
  script.args = raw.args;
  script.seqpacket = true;
  script.sample_ms = raw.replies.at(0);
  script.start_ms = raw.replies.at(1);
  script.scale = raw.replies.at(2);
  script.fname = fname;
  script.sname = raw.replies.at(4);
  std::vector<std::int16_t> samples(raw.stream_samples);
  for (std::uint64_t i = 0; i < raw.stream_samples; ++i) samples[i] = raw.sample(i);
  script.stream = standin::samples_to_bytes(samples);
  script.working_dir = raw.working_dir;
  return standin::run_host(script);
}

std::size_t count_lines(const std::string& text) {
  std::size_t n = 0;
  for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
  return n;
}

// ---------------------------------------------------------------------------

TEST(FaultStdout, HostClosingStdoutEarlyNeitherKillsZukNorCutsItsFiles) {
  // Writes to the host are not checked and SIGPIPE cannot end zuk: with
  // stdout gone from the start it still reads its replies and the stream
  // and writes the result file, or the calibration file, whole.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string file;
  };
  for (const Case& c : {Case{"analysis run", {"/W:20", "/T:10"}, "res.txt"},
                        Case{"calibration run", {"/C", "cal.txt"}, "cal.txt"}}) {
    SCOPED_TRACE(c.what);
    Scratch dir, ref_dir;
    RawScript script;
    script.args = c.args;
    const std::string fname = c.args[0] == "/C" ? "" : c.file;
    script.replies = {"0.125", "0", "1", fname, "s1"};
    script.stream_samples = 20000;
    script.working_dir = dir.dir();
    script.stdout_end = StdoutEnd::closed_at_start;
    const RawResult r = run_raw(script);
    expect_exit_0(r);

    script.working_dir = ref_dir.dir();
    const standin::HostResult reference = standin_run(script, fname);
    EXPECT_TRUE(reference.exited);
    EXPECT_EQ(reference.error_report, "");
    const std::string expected = read_file(ref_dir / c.file);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(read_file(dir / c.file), expected);
  }
}

TEST(FaultStdout, HostClosingStdoutThatCarriesTheLinesEndsZukWithStatus0) {
  // The lines go to stdout (empty fname), which the host closes once the
  // stream begins: the first write of lines fails (error 29 at 0004:0006,
  // sent to a host that is no longer listening) and zuk ends with status 0,
  // not killed by SIGPIPE, long before the stream is over.
  RawScript script;
  script.args = {"/W:20", "/T:10"};
  script.replies = {"0.125", "0", "1", "", "s1"};
  script.stream_samples = 4'000'000;
  script.stdout_end = StdoutEnd::closed_after_initiate;
  const RawResult r = run_raw(script);
  expect_exit_0(r);
  EXPECT_EQ(r.term_signal, 0);
  EXPECT_LT(r.stream_bytes_sent, script.stream_samples * 2);
}

TEST(FaultStreams, MillionsOfSamplesKeepEveryFrameInPlace) {
  // A signal that repeats every 400 samples, a frame every 400 samples
  // (50 ms): every frame holds the same samples, so every line is the same
  // but for its time. A sample lost, doubled or misplaced anywhere in 4
  // million samples (8 MB, some 2000 compactions) shows as a line apart.
  constexpr std::uint64_t SAMPLES = 4'000'000;
  RawScript script;
  script.args = {"/W:20", "/T:50"};
  script.replies = {"0.125", "0", "1", "", "s1"};
  script.stream_samples = SAMPLES;
  script.sample = [](std::uint64_t i) { return noise_at(i % 400); };
  const RawResult r = run_raw(script);
  expect_exit_0(r);

  const std::string head = "extension=ZUKleaderinputsample_ms?start_ms?scale?fname?sname?initiate_binary_IO";
  ASSERT_TRUE(r.output.starts_with(head));
  const std::string lines = r.output.substr(head.size());
  // Frame k (from 1) at 50k ms covers samples 400k - 78 .. 400k + 81.
  const std::size_t expected_lines = (SAMPLES - 81) / 400;
  ASSERT_EQ(count_lines(lines), expected_lines);
  ASSERT_TRUE(lines.ends_with("\r\n"));

  std::size_t start = 0;
  std::string first_values;
  for (std::size_t k = 1; k <= expected_lines; ++k) {
    const std::size_t end = lines.find("\r\n", start);
    const std::string line = lines.substr(start, end - start);
    start = end + 2;
    const std::string time = std::to_string(50 * k);
    ASSERT_TRUE(line.starts_with(time + "\t")) << "line " << k << ": " << line;
    const std::size_t tail = line.find(" t=");
    const std::string padded = std::string(time.size() < 3 ? 3 - time.size() : 0, ' ') + time;
    ASSERT_EQ(line.substr(tail), " t=" + padded + " s1") << "line " << k;
    const std::string values = line.substr(time.size(), tail - time.size());
    if (k == 1) first_values = values;
    ASSERT_EQ(values, first_values) << "line " << k;
  }
  EXPECT_EQ(first_values.find("\t0.000\t0.000\t0.000\t0.000\t0.000\t0.000\t0.000\t0.000"), std::string::npos)
      << "the frames must be loud";
}

// zuk's peak memory for a stream of `minutes` at 22.05 kHz.
long peak_kib_for_minutes(long minutes, const char* step) {
  RawScript script;
  script.args = {"/W:20", step};
  script.replies = {"0.045351473922902494", "0", "1", "/dev/null", "s1"};  // 1 / 22.05 kHz
  script.stream_samples = static_cast<std::uint64_t>(minutes) * 60 * 22050;
  script.timeout_ms = 600'000;
  const RawResult r = run_raw(script);
  expect_exit_0(r);
  EXPECT_EQ(r.stream_bytes_sent, script.stream_samples * 2);
  EXPECT_GT(r.peak_kib, 0);
  return r.peak_kib;
}

// Nothing is allocated once frames flow, so the peak resident memory of a
// short stream and of a long one are the same to within 1 MiB.
void expect_same_peak(int short_minutes, int long_minutes, const char* step) {
  const long short_kib = peak_kib_for_minutes(short_minutes, step);
  const long long_kib = peak_kib_for_minutes(long_minutes, step);
  std::printf("peak resident memory: %d min %ld KiB, %d min %ld KiB\n", short_minutes, short_kib, long_minutes,
              long_kib);
  EXPECT_LT(long_kib - short_kib, 1024);
  EXPECT_LT(short_kib - long_kib, 1024);
}

// 10 minutes (13.2 M samples) against 60 (79 M, 159 MB).
TEST(FaultMemory, PeakMemoryDoesNotGrowWithTheStream) { expect_same_peak(10, 60, "/T:100"); }

// 10 minutes against 10 hours (794 M samples, 1.6 GB).
TEST(FaultMemory, SlowPeakMemoryOverTenHours) { expect_same_peak(10, 600, "/T:1000"); }

}  // namespace
}  // namespace zuk::fault_memory_test
