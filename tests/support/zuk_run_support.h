// Helpers for the tests that run the built zuk-run: starting it (or any
// command) with arguments and collecting both outputs, a signal sent at a
// chosen moment and the peak memory; speech-like test recordings written
// with libsndfile; zuk's own lines for the same samples when the stand-in
// host streams them; and a fixture with a scratch folder.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "tests/support/scratch_dir.h"
#include "tools/standin/scratch_dir.h"
#include "tools/standin/standin_host.h"

namespace zuk::zuk_run_support {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status; -1 when killed or timed out
  int term_signal = 0;  // the signal that ended it, 0 if none
  long peak_kib = 0;    // its peak resident memory, with RunSetup::sample_memory
};

// How run_command runs a program.
struct RunSetup {
  int timeout_ms = 60000;  // then it is killed, and the test fails
  // Sent once, e.g. a break: when every file of `signal_when_all_exist` is
  // there (checked every 10 ms), or with none named this long after the
  // start (0: never).
  int signal_after_ms = 0;
  std::vector<std::string> signal_when_all_exist;
  int signal_number = 0;
  // Standard output into this file instead of a pipe (empty: a pipe).
  std::string stdout_file;
  // Samples the program's peak resident memory (VmHWM) whenever its output
  // arrives, so a program that waits for a full pipe is measured at its
  // peak. (The rusage of a reaped child would include the memory of this
  // process, which started it.)
  bool sample_memory = false;
};

// VmHWM of a running process in KiB; 0 when it cannot be read.
inline long peak_memory_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// Runs `command` (a path and its arguments; stdin /dev/null), collecting
// both outputs.
inline RunResult run_command(const std::vector<std::string>& command, const RunSetup& setup = {}) {
  const int timeout_ms = setup.timeout_ms;
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2";
    return {};
  }
  std::vector<std::string> texts = command;
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (setup.stdout_file.empty()) {
    ::posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, 1, setup.stdout_file.c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  ::posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
  pid_t pid = -1;
  const int spawn_error = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  RunResult r;
  if (spawn_error != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    ADD_FAILURE() << "cannot start " << argv[0];
    return r;
  }

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&r.out, &r.err};
  bool timed_out = false;
  const auto signal_at =
      std::chrono::steady_clock::now() + std::chrono::milliseconds(setup.signal_after_ms);
  bool signal_due = setup.signal_after_ms > 0 || !setup.signal_when_all_exist.empty();
  auto signal_now = [&](std::chrono::steady_clock::time_point now) {
    if (setup.signal_when_all_exist.empty()) return now >= signal_at;
    return std::all_of(setup.signal_when_all_exist.begin(), setup.signal_when_all_exist.end(),
                       [](const std::string& p) { return fs::exists(p); });
  };
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto now = std::chrono::steady_clock::now();
    if (signal_due && signal_now(now)) {
      ::kill(pid, setup.signal_number);
      signal_due = false;
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    if (signal_due) left = std::min(left, std::chrono::milliseconds(10));
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      if (setup.sample_memory) r.peak_kib = std::max(r.peak_kib, peak_memory_kib(pid));
      char buffer[65536];
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else {
        ::close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
  if (timed_out) ::kill(pid, SIGKILL);
  for (const pollfd& p : fds) {
    if (p.fd >= 0) ::close(p.fd);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_FALSE(timed_out) << command[0] << " did not finish in time";
  r.status = WIFEXITED(status) && !timed_out ? WEXITSTATUS(status) : -1;
  r.term_signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return r;
}

// Starts `command` (a path and its arguments) in a process group of its
// own, standard input on /dev/null, standard output on `stdout_fd` (-1:
// /dev/null) and standard error into `stderr_path`, and returns at once:
// its pid (also the group's id), or -1.
inline pid_t start_in_group(const std::vector<std::string>& command, int stdout_fd, const std::string& stderr_path) {
  std::vector<std::string> texts = command;
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) {
    ::posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  } else {
    ::posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  ::posix_spawn_file_actions_addopen(&actions, 2, stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  ::posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = -1;
  const int error = ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  ::posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}

// Runs zuk-run with `args`.
inline RunResult run_zuk_run(const std::vector<std::string>& args, int timeout_ms = 60000) {
  std::vector<std::string> command{ZUK_RUN_BINARY};
  command.insert(command.end(), args.begin(), args.end());
  RunSetup setup;
  setup.timeout_ms = timeout_ms;
  return run_command(command, setup);
}

// Speech-like test material: silence (quiet lines), then a chirp over a
// noise floor whose loudness changes, reaching both ends of the 16-bit range.
inline std::vector<std::int16_t> test_signal(int rate, int seed, double seconds = 0.6) {
  const auto count = static_cast<std::size_t>(seconds * rate);
  std::vector<std::int16_t> s(count, 0);
  std::uint32_t noise = 2463534242u + static_cast<std::uint32_t>(seed);
  for (std::size_t n = count / 6; n < count; ++n) {
    noise ^= noise << 13;
    noise ^= noise >> 17;
    noise ^= noise << 5;
    const double t = static_cast<double>(n) / rate;
    const double chirp = std::sin(2 * std::numbers::pi * (300 + 2000 * seed) * t * (1 + t));
    const double hiss = (static_cast<double>(noise) / 4294967296.0 - 0.5);
    const double value = 24000 * chirp * (0.5 + 0.5 * std::sin(7 * t)) + 9000 * hiss;
    s[n] = static_cast<std::int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, value))));
  }
  s[count / 2] = -32768;  // full scale both ways
  s[count / 2 + 1] = 32767;
  return s;
}

// White noise of `amplitude`, loud in every frame, the same for the same
// seed; `lowpass` averages neighbours, which takes the high frequencies out.
inline std::vector<std::int16_t> loud_noise(int rate, double seconds, std::uint32_t seed, double amplitude = 6000,
                                            bool lowpass = false) {
  std::vector<std::int16_t> s(static_cast<std::size_t>(seconds * rate));
  std::uint32_t x = 2463534242u + seed;
  double previous = 0;
  for (std::int16_t& v : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    const double white = (static_cast<double>(x) / 4294967296.0 - 0.5) * amplitude;
    v = static_cast<std::int16_t>(std::lround(lowpass ? (white + previous) / 2 : white));
    previous = white;
  }
  return s;
}

// Writes the channels (all of the same length) interleaved, as 16-bit
// integers or as floats with full scale at 1.0.
inline void write_wav(const fs::path& path, int rate, bool as_float,
               const std::vector<std::vector<std::int16_t>>& channels) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = static_cast<int>(channels.size());
  info.format = SF_FORMAT_WAV | (as_float ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const std::size_t frames = channels[0].size();
  std::vector<short> shorts;
  std::vector<float> floats;
  for (std::size_t i = 0; i < frames; ++i) {
    for (const auto& c : channels) {
      shorts.push_back(c[i]);
      floats.push_back(static_cast<float>(c[i]) / 32768.0f);
    }
  }
  const auto count = static_cast<sf_count_t>(frames);
  const sf_count_t written = as_float ? sf_writef_float(file, floats.data(), count)
                                      : sf_writef_short(file, shorts.data(), count);
  EXPECT_EQ(written, count);
  sf_close(file);
}

// A reply text for a double, checked to reach zuk as that very double.
inline std::string reply_for(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  zuk::Extended back = 0;
  EXPECT_TRUE(zuk::parse_real(text, back));
  EXPECT_EQ(static_cast<double>(back), value) << text;
  return text;
}

struct DirectRun {
  std::vector<std::int16_t> samples;
  int rate = 8000;
  std::vector<std::string> args;
  std::string start_ms = "0";
  std::string scale = "1";
  std::string label;
  std::string working_dir;  // where zuk runs and writes "result.txt"
};

// zuk's result lines when the stand-in host streams the samples itself.
inline std::string direct_result(const DirectRun& d) {
  zuk::standin::HostScript script;
  script.zuk_path = ZUK_BINARY;
  script.args = d.args;
  const double sample_ms = 1000.0 / d.rate;
  script.sample_ms = reply_for(sample_ms);
  script.window_answer = reply_for(1024 * sample_ms);
  script.start_ms = d.start_ms;
  script.scale = d.scale;
  script.fname = "result.txt";
  script.sname = d.label;
  script.working_dir = d.working_dir;
  script.seqpacket = d.label.empty();  // a pipe cannot carry an empty reply
  script.stream = zuk::standin::samples_to_bytes(d.samples);
  const zuk::standin::HostResult r = zuk::standin::run_host(script);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.error_report, "");
  return read_file(fs::path(d.working_dir) / "result.txt");
}

// A scratch folder for each test, with a subfolder "direct" for the runs
// of direct_result.
class ZukRunTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(dir_ / "direct"); }

  fs::path path(const std::string& name) const { return dir_ / name; }
  std::string direct_dir() const { return (dir_ / "direct").string(); }

  const standin::ScratchDir dir_{"zuk_run_test"};
};

}  // namespace zuk::zuk_run_support
