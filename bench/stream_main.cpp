// zuk_bench_stream: one zuk run as the host would drive it, with shaped
// noise generated while it is streamed, so a stream of any length needs
// neither a file nor memory (10 hours at 22.05 kHz are 1.6 GB). zuk writes
// its result lines to its standard output ("/dev/stdout" as the result
// file), where they are counted and, with --out, kept.
//
//   zuk_bench_stream --seconds S [--out FILE] [--timeout S] -- COMMAND...
//
// COMMAND runs zuk with its switches (possibly behind /usr/bin/time).
// Prints key=value lines: frames, samples, wall_s, exit_status, timed_out,
// error (a report or alert zuk sent; empty when none).
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <exception>
#include <fstream>
#include <string>

#include "bench/bench_replies.h"
#include "bench/driver_args.h"
#include "bench/shaped_noise.h"
#include "tools/standin/child_process.h"
#include "tools/standin/standin_messages.h"

namespace zuk::bench {
namespace {

using standin::ChildProcess;
using Clock = ChildProcess::Clock;

constexpr std::size_t CHUNK_SAMPLES = 32768;  // 64 KiB a write: one pipe-full

class StreamRun {
 public:
  StreamRun(const DriverArgs& args, std::int64_t samples)
      : samples_left_(samples),
        deadline_(Clock::now() + std::chrono::milliseconds(static_cast<std::int64_t>(
                                     1000 * args.number("timeout", 120 + static_cast<double>(samples) / 22050.0)))),
        child_({args.command.front(), {args.command.begin() + 1, args.command.end()}, {}, false}) {
    const std::string out = args.get("out", "");
    if (!out.empty()) {
      kept_.open(out, std::ios::binary | std::ios::trunc);
      if (!kept_) throw std::runtime_error("cannot create " + out);
    }
  }

  void run();
  void print(double wall_s) const;

 private:
  void read_output();
  void answer(const std::string& message);
  void write_input();
  bool refill_chunk();

  std::int64_t samples_left_;
  const Clock::time_point deadline_;
  ChildProcess child_;
  standin::MessageScanner scanner_;
  std::size_t seen_messages_ = 0;
  std::deque<std::string> replies_;
  bool streaming_ = false;
  ShapedNoise noise_;
  std::array<std::int16_t, CHUNK_SAMPLES> chunk_{};
  std::size_t chunk_bytes_ = 0, chunk_done_ = 0;
  std::int64_t frames_ = 0;
  std::string tail_;   // the last bytes of the results, where a report would be
  std::string error_;
  bool timed_out_ = false;
  std::ofstream kept_;
  std::array<char, 65536> read_buffer_{};
};

void StreamRun::answer(const std::string& message) {
  if (message == "sample_ms?") replies_.emplace_back(SAMPLE_MS_REPLY);
  else if (message == "start_ms?") replies_.emplace_back(START_MS_REPLY);
  else if (message == "scale?") replies_.emplace_back(SCALE_REPLY);
  else if (message == "fname?") replies_.emplace_back("/dev/stdout");
  else if (message == "sname?") replies_.emplace_back(SNAME_REPLY);
  else if (message == "initiate_binary_IO") streaming_ = true;
  else if (message.starts_with("DOUBLE:") || message.starts_with("alert_") || message.starts_with("error_cmd=")) {
    error_ += message + ";";
    child_.stdin_end().reset();  // nothing this run can answer: end its input
  }
}

void StreamRun::read_output() {
  standin::UniqueFd& out = child_.stdout_end();
  for (;;) {
    const ssize_t got = ::read(out.get(), read_buffer_.data(), read_buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {
      out.reset();
      return;
    }
    const std::string_view bytes(read_buffer_.data(), static_cast<std::size_t>(got));
    if (!scanner_.binary_phase()) {
      // zuk writes no result line before it has samples, and it gets none
      // before it has asked for them: this chunk holds messages only.
      scanner_.feed(bytes);
      const auto& messages = scanner_.messages();
      for (; seen_messages_ < messages.size(); ++seen_messages_) answer(messages[seen_messages_]);
      return;
    }
    frames_ += std::count(bytes.begin(), bytes.end(), '\n');
    if (kept_.is_open()) kept_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    tail_.append(bytes);
    if (tail_.size() > 256) tail_.erase(0, tail_.size() - 128);
  }
}

bool StreamRun::refill_chunk() {
  if (chunk_done_ < chunk_bytes_) return true;
  if (samples_left_ == 0) return false;
  const auto count = static_cast<std::size_t>(std::min<std::int64_t>(samples_left_, CHUNK_SAMPLES));
  noise_.fill(std::span(chunk_.data(), count));  // little-endian: the bytes as zuk takes them
  samples_left_ -= static_cast<std::int64_t>(count);
  chunk_bytes_ = 2 * count;
  chunk_done_ = 0;
  return true;
}

void StreamRun::write_input() {
  standin::UniqueFd& in = child_.stdin_end();
  while (in) {
    const char* bytes = nullptr;
    std::size_t count = 0;
    if (!replies_.empty()) {
      if (replies_.front().empty()) {  // nothing to send; not used by this driver
        replies_.pop_front();
        continue;
      }
      bytes = replies_.front().data();
      count = replies_.front().size();
    } else if (streaming_ && refill_chunk()) {
      bytes = reinterpret_cast<const char*>(chunk_.data()) + chunk_done_;
      count = chunk_bytes_ - chunk_done_;
    } else {
      if (streaming_) in.reset();  // all samples sent: the end of the stream
      return;
    }
    const ssize_t taken = ::write(in.get(), bytes, count);
    if (taken < 0 && errno == EINTR) continue;
    if (taken < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (taken < 0) {  // zuk stopped reading
      in.reset();
      return;
    }
    const auto n = static_cast<std::size_t>(taken);
    if (!replies_.empty()) {
      replies_.front().erase(0, n);
      if (replies_.front().empty()) replies_.pop_front();
    } else {
      chunk_done_ += n;
    }
  }
}

void StreamRun::run() {
  standin::UniqueFd& in = child_.stdin_end();
  standin::UniqueFd& out = child_.stdout_end();
  standin::UniqueFd& err = child_.stderr_end();
  while (out || err) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now()).count();
    if (left <= 0) {
      timed_out_ = true;
      break;
    }
    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    const bool want_write = in && (!replies_.empty() || streaming_);
    if (out) fds[count++] = {out.get(), POLLIN, 0};
    if (err) fds[count++] = {err.get(), POLLIN, 0};
    if (want_write) fds[count++] = {in.get(), POLLOUT, 0};
    if (::poll(fds.data(), count, static_cast<int>(std::min<long long>(left, 1000))) < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("poll failed");
    }
    for (nfds_t i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (out && fds[i].fd == out.get()) {
        read_output();
      } else if (err && fds[i].fd == err.get()) {
        char sink[4096];
        const ssize_t got = ::read(err.get(), sink, sizeof sink);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) err.reset();
      }
    }
    write_input();
  }
  in.reset();
  if (timed_out_ || !child_.reap_until(deadline_)) {
    timed_out_ = true;
    child_.kill_all();
    child_.wait();
  }
  if (tail_.find("error_cmd=") != std::string::npos) error_ += tail_.substr(tail_.find("error_cmd=")) + ";";
}

void StreamRun::print(double wall_s) const {
  const standin::ChildStatus& status = child_.status();
  std::printf("frames=%lld\nwall_s=%.6f\nexit_status=%d\ntimed_out=%d\nerror=%s\n",
              static_cast<long long>(frames_), wall_s, status.exit_status, timed_out_ ? 1 : 0, error_.c_str());
}

}  // namespace
}  // namespace zuk::bench

int main(int argc, char** argv) {
  using namespace zuk::bench;
  try {
    const DriverArgs args = parse_driver_args(argc, argv);
    const double seconds = args.number("seconds", 600);
    const auto samples = static_cast<std::int64_t>(std::llround(seconds * NOISE_RATE_HZ));
    ::signal(SIGPIPE, SIG_IGN);  // a zuk that ends early must not end us
    const auto start = Clock::now();
    StreamRun run(args, samples);
    run.run();
    const double wall_s = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("samples=%lld\n", static_cast<long long>(samples));
    run.print(wall_s);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zuk_bench_stream: %s\n", e.what());
    return 2;
  }
}
