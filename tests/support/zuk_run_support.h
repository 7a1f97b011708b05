// Helpers for the tests that run the built zuk-run: starting it with
// arguments and collecting both outputs, speech-like test recordings
// written with libsndfile, and zuk's own lines for the same samples when
// the stand-in host streams them.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "core/number_text.h"
#include "tests/support/scratch_dir.h"
#include "tools/standin/standin_host.h"

namespace zuk::zuk_run_support {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // exit status; -1 when killed or timed out
};

// Runs zuk-run with `args` (stdin /dev/null), collecting both outputs, and
// kills it after `timeout_ms`.
inline RunResult run_zuk_run(const std::vector<std::string>& args, int timeout_ms = 60000) {
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe2";
    return {};
  }
  std::vector<std::string> texts{ZUK_RUN_BINARY};
  texts.insert(texts.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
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
  while (fds[0].fd >= 0 || fds[1].fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timed_out = true;
      break;
    }
    if (::poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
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
  EXPECT_FALSE(timed_out) << "zuk-run did not finish in time";
  r.status = WIFEXITED(status) && !timed_out ? WEXITSTATUS(status) : -1;
  return r;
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

}  // namespace zuk::zuk_run_support
