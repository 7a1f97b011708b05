// Fuzz target: start-up against any command line and any host replies.
//
// The zuk binary runs as a child (it ends the process, installs an exit
// action and owns fds 0 and 1, so it cannot run inside the fuzzer) in a
// fresh working folder holding a calibration file "c" (when the input gives
// one), an empty file "e" and a folder "d". Its stdin is a SOCK_SEQPACKET
// socket: every read of zuk takes exactly one packet, an empty packet is a
// read of 0 bytes, and after the last packet the input ends. The host here
// queues all its packets at once and does not wait for the queries, so the
// outcome depends on nothing but the input: the packets go, in order, to
// the replies to "sample_ms?", "start_ms?", "scale?", "fname?", "sname?",
// the window prompt when one comes, the sample stream, or the read of the
// exit report, whatever zuk reads next.
//
// Input: fields separated by the byte 0xFE (which therefore occurs in no field):
//   field 0: the command line, parameters separated by NUL bytes (none when
//            the field is empty). A parameter not beginning with "/" names a
//           file, so every "/" in it becomes "_": zuk stays in its folder;
//   field 1: the content of the calibration file "c"; no file when empty;
//   fields 2...: the packets, each cut to 4095 bytes, at most 64. In the
//           fourth (the fname reply) every "/" becomes "_" too. Those after
//           the fifth are cut to what about 2000 frames need (the step may
//           be as small as 1/1024 sample), so that every input runs fast.
//
// Checked: zuk ends by itself within 10 s, having written at most 64 MiB
// to stdout and to any file, with exit status 0, and writes
// nothing to stderr (no sanitizer report); its output is a valid message
// sequence: the announcement and the five queries in order, at most one
// window prompt, then the alert pair for the calibration file named on the
// command line (compared byte for byte: the name, sent as given, may hold
// the texts of other messages), or "initiate_binary_IO" followed by whole result lines,
// or nothing; an error report only at the very end, right after the three
// zero bytes, with a known code; no byte that is no message before the
// stream starts; the result file, once created, holds whole lines.
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/number_text.h"
#include "fuzz/fuzz_check.h"
#include "fuzz/real_grammar.h"
#include "tools/standin/child_process.h"
#include "tools/standin/scratch_dir.h"
#include "tools/standin/standin_messages.h"

namespace {

namespace fs = std::filesystem;
using zuk::fuzz::printable;
using zuk::standin::ChildProcess;
using zuk::standin::UniqueFd;

constexpr char PART_SEPARATOR = '\xFE';
// The smallest read zuk makes of the stream (after a read of an odd count):
// a packet never holds more than one read takes.
constexpr std::size_t PACKET_MAX = 4095;
constexpr std::size_t PACKETS_MAX = 64;
constexpr std::size_t PARAMETER_MAX = 127;  // zuk looks at no more of a parameter
constexpr std::size_t REPLY_MAX = 128;      // nor reads more of a reply
constexpr auto RUN_LIMIT = std::chrono::seconds(10);
// Far more than any input here can make zuk write; beyond it zuk is stopped.
constexpr std::size_t OUTPUT_MAX = 64 << 20;

std::vector<std::string> split(std::string_view bytes, char separator) {
  std::vector<std::string> parts;
  for (;;) {
    const std::size_t end = bytes.find(separator);
    parts.emplace_back(bytes.substr(0, end));
    if (end == std::string_view::npos) return parts;
    bytes.remove_prefix(end + 1);
  }
}

void keep_in_folder(std::string& name) { std::replace(name.begin(), name.end(), '/', '_'); }

struct Script {
  std::vector<std::string> args;
  std::string cal_file;  // content of "c"; no file when empty
  std::vector<std::string> packets;
};

double value_of(std::string_view text) { return static_cast<double>(zuk::parse_real_or_zero(text)); }

// A step may legitimately be as small as 1/1024 of a sample, and a frame is
// handed over at every step: a few thousand samples could then take minutes.
// From the switches and replies, estimate the smallest step the run can
// get, in samples, and cut the packets after the five replies to what
// about FRAMES_MAX frames need.
void limit_stream(Script& s) {
  constexpr double FRAMES_MAX = 2000;
  constexpr std::size_t REPLIES = 5;
  if (s.packets.size() <= REPLIES) return;
  auto reply = [&](std::size_t i) { return value_of(std::string_view(s.packets[i]).substr(0, REPLY_MAX)); };
  const double sample_ms = reply(0);
  double step_ms = 0, window_ms = 0;
  for (const std::string& a : s.args) {
    const std::string_view p = std::string_view(a).substr(0, PARAMETER_MAX);
    if (p.starts_with("/T:")) step_ms = value_of(p.substr(3));
    if (p.starts_with("/W:")) window_ms = value_of(p.substr(3));
  }
  if (window_ms == 0) window_ms = 20;
  const double answer = reply(REPLIES);  // to the window prompt, if one comes
  if (answer > 0) window_ms = std::min(window_ms, answer);
  if (step_ms == 0) step_ms = window_ms / 2;
  const double step_samples = step_ms / sample_ms;
  const double window_samples = std::min(window_ms / sample_ms, 1024.0);
  if (!(step_samples > 0) || !std::isfinite(step_samples) || !(window_samples >= 0)) return;
  const double most = 2 * (window_samples + FRAMES_MAX * step_samples) + 2;
  std::size_t left = most < 1e9 ? static_cast<std::size_t>(most) : std::size_t{1} << 30;
  for (std::size_t i = REPLIES; i < s.packets.size(); ++i) {
    if (s.packets[i].size() > left) {
      s.packets[i].resize(left);
      s.packets.resize(i + 1);
      return;
    }
    left -= s.packets[i].size();
  }
}

Script decode(std::string_view input) {
  Script s;
  std::vector<std::string> parts = split(input, PART_SEPARATOR);
  if (!parts[0].empty()) {
    s.args = split(parts[0], '\0');
    for (std::string& a : s.args) {
      if (a.empty() || a[0] != '/') keep_in_folder(a);
    }
  }
  if (parts.size() > 1) s.cal_file = parts[1];
  for (std::size_t i = 2; i < parts.size() && s.packets.size() < PACKETS_MAX; ++i) {
    s.packets.push_back(parts[i].substr(0, PACKET_MAX));
  }
  if (s.packets.size() > 3) keep_in_folder(s.packets[3]);
  limit_stream(s);
  return s;
}

void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  FUZZ_CHECK(out.good(), "cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Run {
  std::string output, errors;
  zuk::standin::ChildStatus status;
  bool finished = false;  // ended by itself within the limits
  bool flooded = false;   // wrote more than OUTPUT_MAX
};

// Plays the host: all packets in order, then the end of input; reads
// everything zuk writes until both its outputs end.
Run play_host(const Script& script, const fs::path& folder) {
  Run run;
  ChildProcess child({ZUK_BINARY, script.args, folder.string(), true});
  UniqueFd& in = child.stdin_end();
  UniqueFd& out = child.stdout_end();
  UniqueFd& err = child.stderr_end();
  const auto deadline = ChildProcess::Clock::now() + RUN_LIMIT;
  std::size_t next = 0;
  auto feed = [&] {
    while (in && next < script.packets.size()) {
      const std::string& p = script.packets[next];
      const ssize_t sent = ::send(in.get(), p.data(), p.size(), MSG_EOR | MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      if (sent < 0) break;  // zuk no longer reads
      ++next;
    }
    if (in) {
      ::shutdown(in.get(), SHUT_WR);
      in.reset();
    }
  };
  auto drain = [](UniqueFd& fd, std::string& sink) {
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got > 0) {
        sink.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
      fd.reset();
      return;
    }
  };
  feed();
  while (out || err) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - ChildProcess::Clock::now());
    if (left.count() <= 0) break;
    pollfd fds[3];
    nfds_t count = 0;
    if (out) fds[count++] = {out.get(), POLLIN, 0};
    if (err) fds[count++] = {err.get(), POLLIN, 0};
    if (in) fds[count++] = {in.get(), POLLOUT, 0};
    if (::poll(fds, count, static_cast<int>(left.count()) + 1) < 0 && errno != EINTR) break;
    if (out) drain(out, run.output);
    if (err) drain(err, run.errors);
    feed();
    if (run.output.size() + run.errors.size() > OUTPUT_MAX) {
      run.flooded = true;
      break;
    }
  }
  run.finished = !run.flooded && !out && !err && child.reap_until(deadline);
  if (!run.finished) {
    child.kill_all();
    child.wait();
  }
  run.status = child.status();
  return run;
}

// What start-up will take from the command line, worked out here.
struct Expected {
  bool calibrate = false;
  std::string cal_name;
};

Expected expected_from(const std::vector<std::string>& args) {
  Expected e;
  for (const std::string& a : args) {
    const std::string p = a.substr(0, PARAMETER_MAX);
    if (p == "/C") e.calibrate = true;
    if (p.empty() || p[0] != '/') e.cal_name = p;
  }
  return e;
}

const std::set<std::int64_t> KNOWN_CODES = {2, 3, 4, 5, 6, 8, 29, 30, 101, 106, 150, 200, 205, 207};

// result_file: the content of the file the fname reply names, when there is
// such a regular file after the run.
void check_run(const Script& script, const Run& run, const std::optional<std::string>& result_file) {
  // Built only for a failure report: the output can be long.
  auto why = [&] {
    std::string text = "args";
    for (const std::string& a : script.args) text += " " + printable(a);
    text += "\npackets";
    for (const std::string& p : script.packets) text += " " + printable(p.substr(0, 40));
    text += "\noutput " + printable(std::string_view(run.output).substr(0, 2000));
    if (run.output.size() > 2000) text += "... (" + std::to_string(run.output.size()) + " bytes)";
    return text + "\nstderr " + run.errors.substr(0, 4000);
  };

  FUZZ_CHECK(!run.flooded, "zuk wrote more than " + std::to_string(OUTPUT_MAX) + " bytes: " + why());
  FUZZ_CHECK(run.finished, "zuk did not end within " + std::to_string(RUN_LIMIT.count()) + " s: " + why());
  FUZZ_CHECK(run.status.exited && run.status.exit_status == 0,
             "zuk did not exit with status 0 (status " + std::to_string(run.status.exit_status) + ", signal " +
                 std::to_string(run.status.term_signal) + "): " + why());
  FUZZ_CHECK(run.errors.empty(), "zuk wrote to stderr: " + why());

  std::string data;
  const std::vector<std::string> m = zuk::standin::split_messages(run.output, &data);
  static const std::vector<std::string> OPENING = {"extension=ZUK", "leader", "input",  "sample_ms?",
                                                   "start_ms?",     "scale?", "fname?", "sname?"};
  std::size_t i = 0;
  while (i < m.size() && i < OPENING.size() && m[i] == OPENING[i]) ++i;
  const bool all_queries = i == OPENING.size();
  FUZZ_CHECK(i >= 3, "no announcement: " + why());
  if (all_queries && i < m.size() && m[i].starts_with("DOUBLE:Window (max = ")) {
    const std::string_view number = std::string_view(m[i]).substr(21, m[i].size() - 21 - 4);
    FUZZ_CHECK(zuk::fuzz::is_real_text(number), "window prompt without a number: " + why());
    ++i;
  }
  const Expected expected = expected_from(script.args);
  bool streamed = false;
  bool alerted = false;
  std::string opening;  // the messages up to and with "initiate_binary_IO"
  if (all_queries && i < m.size() && m[i].starts_with("alert_msg=")) {
    // zuk sends the name as the host gave it, and a name may hold message
    // texts ("alert_ack=not_found", "initiate_binary_IO") that split the
    // alert into other messages: the alert pair is compared byte for byte.
    std::string asked;
    for (std::size_t k = 0; k < i; ++k) asked += m[k];
    FUZZ_CHECK(!expected.calibrate &&
                   run.output == asked + "alert_msg=Cal file " + expected.cal_name + "alert_ack=not_found",
               "wrong calibration alert: " + why());
    alerted = true;
    i = m.size();
  } else if (all_queries && i < m.size() && m[i] == "initiate_binary_IO") {
    streamed = true;
    for (std::size_t k = 0; k <= i; ++k) opening += m[k];
    ++i;
  }
  if (i < m.size()) {
    FUZZ_CHECK(i + 2 == m.size() && m[i] == zuk::standin::ZERO_EXCHANGE, "unexpected messages: " + why());
    const auto report = zuk::standin::parse_error_report(m[i + 1]);
    FUZZ_CHECK(report && KNOWN_CODES.count(report->code) == 1, "bad error report: " + why());
    FUZZ_CHECK(run.output.ends_with(m[i + 1]), "the error report is not the last output: " + why());
  }

  // Nothing but messages before the stream; after it, whole lines.
  FUZZ_CHECK(streamed || alerted || data.empty(), "bytes outside the messages: " + why());
  if (streamed) {
    FUZZ_CHECK(run.output.starts_with(opening), "bytes outside the messages before the stream: " + why());
    FUZZ_CHECK(data.empty() || data.ends_with("\r\n"), "a partial line on stdout: " + why());
  }
  if (streamed && !expected.calibrate && result_file) {
    FUZZ_CHECK(result_file->empty() || result_file->ends_with("\r\n"), "a partial line in the result file: " + why());
  }
}

std::optional<std::string> result_file_in(const fs::path& folder, const Script& script) {
  if (script.packets.size() < 4) return std::nullopt;
  const std::string fname = script.packets[3].substr(0, PARAMETER_MAX);
  std::error_code ec;
  if (fname.empty() || fname.find('\0') != std::string::npos || !fs::is_regular_file(folder / fname, ec)) {
    return std::nullopt;
  }
  return read_file(folder / fname);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A zuk that never stops writing its result file stops at this size (by
  // SIGXFSZ, which the status check reports) instead of filling the disk.
  const rlimit file_size{OUTPUT_MAX, OUTPUT_MAX};
  ::setrlimit(RLIMIT_FSIZE, &file_size);
  const Script script = decode(std::string_view(reinterpret_cast<const char*>(data), size));
  Run run;
  std::optional<std::string> result_file;
  {
    const zuk::standin::ScratchDir folder("zuk-fuzz-startup");  // gone before any check can abort
    if (!script.cal_file.empty()) write_file(folder.path() / "c", script.cal_file);
    write_file(folder.path() / "e", "");
    fs::create_directory(folder.path() / "d");
    run = play_host(script, folder.path());
    result_file = result_file_in(folder.path(), script);
  }
  check_run(script, run, result_file);
  return 0;
}
