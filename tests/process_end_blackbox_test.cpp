// How zuk ends when the host misbehaves around it: a break (SIGTERM, SIGINT,
// SIGHUP) while the host has stopped reading the lines, a second break while
// the first is carried out, and standard descriptors that were closed when
// zuk started. A small driver of its own starts zuk with fork/exec, so that
// the test holds zuk's standard output in its hands: it can stop reading,
// read a little, and signal zuk at exactly those moments.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "tests/support/scratch_dir.h"
#include "tools/standin/standin_host.h"

namespace zuk::process_end_test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Scratch = test_support::ScratchDir;
using test_support::read_file;

[[noreturn]] void fail_errno(const char* what) { throw std::system_error(errno, std::generic_category(), what); }

const std::string HEAD = "extension=ZUKleaderinputsample_ms?start_ms?scale?fname?sname?initiate_binary_IO";

// Loud noise: every frame gives a loud line of some 80 bytes.
std::vector<std::uint8_t> loud_stream(std::size_t samples) {
  std::vector<std::int16_t> s(samples);
  std::uint32_t x = 2463534242u;
  for (auto& v : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    v = static_cast<std::int16_t>(static_cast<int>(x % 20001) - 10000);
  }
  return standin::samples_to_bytes(s);
}

// zuk started by fork/exec: its stdin is our end of a SOCK_SEQPACKET pair
// (one packet, one read), its stdout and stderr are pipes we read when we
// choose. One of fds 0, 1, 2 can be closed before zuk starts.
class Zuk {
 public:
  Zuk(std::vector<std::string> args, const std::string& dir, int closed_fd = -1) {
    int sock[2], out[2], err[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sock) != 0) fail_errno("socketpair");
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) fail_errno("pipe2");
    args.insert(args.begin(), ZUK_BINARY);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = ::fork();
    if (pid_ < 0) fail_errno("fork");
    if (pid_ == 0) {
      sigset_t none;
      sigemptyset(&none);
      ::sigprocmask(SIG_SETMASK, &none, nullptr);
      ::signal(SIGPIPE, SIG_DFL);
      ::dup2(sock[1], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      if (closed_fd >= 0) ::close(closed_fd);
      if (::chdir(dir.c_str()) != 0) ::_exit(126);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(sock[1]);
    ::close(out[1]);
    ::close(err[1]);
    host_ = sock[0];
    out_ = out[0];
    err_ = err[0];
    for (int fd : {host_, out_, err_}) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  ~Zuk() {
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : {host_, out_, err_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  Zuk(const Zuk&) = delete;
  Zuk& operator=(const Zuk&) = delete;

  pid_t pid() const { return pid_; }

  // Queues the replies (one packet each) and the stream that follows them.
  void feed(const std::vector<std::string>& replies, const std::vector<std::uint8_t>& stream) {
    for (const std::string& r : replies) packets_.emplace_back(r);
    for (std::size_t at = 0; at < stream.size(); at += standin::MAX_PACKET) {
      const std::size_t n = std::min(standin::MAX_PACKET, stream.size() - at);
      packets_.emplace_back(reinterpret_cast<const char*>(stream.data()) + at, n);
    }
  }

  // Sends what the socket takes now; the end of the stream once all is sent.
  void pump() {
    while (host_ >= 0 && next_ < packets_.size()) {
      const std::string& p = packets_[next_];
      if (::send(host_, p.data(), p.size(), MSG_EOR | MSG_NOSIGNAL | MSG_DONTWAIT) < 0) {
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return;
        break;  // zuk has gone
      }
      ++next_;
    }
    if (host_ >= 0) {
      ::shutdown(host_, SHUT_WR);
      ::close(host_);
      host_ = -1;
    }
  }

  // Reads at most `limit` bytes of what zuk has written to stdout so far.
  void read_output(std::size_t limit = SIZE_MAX) { read_some(out_, output, limit); }

  // Makes zuk's stdout pipe as small as a pipe can be: one page.
  void shrink_output_pipe() { ASSERT_GE(::fcntl(out_, F_SETPIPE_SZ, 4096), 0); }

  // Bytes written by zuk but not yet read.
  int unread_output() const {
    int n = 0;
    ::ioctl(out_, FIONREAD, &n);
    return n;
  }

  // Keeps the stream coming without reading zuk's output, until the output
  // pipe holds a good part of its 64 KiB and has not moved for 300 ms: zuk
  // is held in a write. (Writes of a few KiB each leave part of every
  // page of the pipe unused, so a full pipe holds less than 64 KiB.)
  void wait_until_output_blocks(int at_least = 32768) {
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    int last = -1;
    Clock::time_point since = Clock::now();
    while (Clock::now() < give_up) {
      pump();
      const int unread = unread_output();
      if (unread != last) {
        last = unread;
        since = Clock::now();
      } else if (unread >= at_least && Clock::now() - since > milliseconds(300)) {
        return;
      }
      std::this_thread::sleep_for(milliseconds(5));
    }
    FAIL() << "zuk's output never filled the pipe (" << last << " bytes unread)";
  }

  // Waits up to `limit` for zuk to end, reading nothing; true when it ended.
  bool wait_for_end(milliseconds limit) {
    const Clock::time_point give_up = Clock::now() + limit;
    do {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        status_ = status;
        return true;
      }
      std::this_thread::sleep_for(milliseconds(2));
    } while (Clock::now() < give_up);
    return false;
  }

  // Reads stdout and stderr to their ends and reaps zuk (killing it after
  // `limit`); true when zuk ended by itself.
  bool finish(milliseconds limit = milliseconds(20000)) {
    const Clock::time_point give_up = Clock::now() + limit;
    while ((out_ >= 0 || err_ >= 0) && Clock::now() < give_up) {
      pump();
      pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
      ::poll(fds, 2, 10);
      read_some(out_, output, SIZE_MAX);
      read_some(err_, errors, SIZE_MAX);
    }
    if (reaped_) return true;
    if (out_ >= 0 || err_ >= 0) return false;
    return wait_for_end(std::chrono::duration_cast<milliseconds>(give_up - Clock::now()));
  }

  bool exited_with_0() const { return reaped_ && WIFEXITED(status_) && WEXITSTATUS(status_) == 0; }

  std::string output;  // zuk's stdout as read so far
  std::string errors;  // zuk's stderr as read so far

 private:
  static void read_some(int& fd, std::string& sink, std::size_t limit) {
    char buffer[65536];
    while (fd >= 0 && limit > 0) {
      const ssize_t got = ::read(fd, buffer, std::min(sizeof buffer, limit));
      if (got > 0) {
        sink.append(buffer, static_cast<std::size_t>(got));
        limit -= static_cast<std::size_t>(got);
      } else if (got < 0 && errno == EINTR) {
        continue;
      } else if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return;
      } else {
        ::close(fd);
        fd = -1;
      }
    }
  }

  pid_t pid_ = -1;
  int host_ = -1, out_ = -1, err_ = -1;
  std::vector<std::string> packets_;
  std::size_t next_ = 0;
  bool reaped_ = false;
  int status_ = 0;
};

const std::vector<std::string> ARGS = {"/W:20", "/T:10"};
const std::vector<std::string> CALIBRATE_TO_STDOUT = {"/W:20", "/T:10", "/C"};  // no file name: stdout
const std::vector<std::string> STDOUT_REPLIES = {"0.125", "0", "1", "", "s1"};

// The lines of the uninterrupted run, through the stand-in host.
std::string reference_lines(const std::vector<std::uint8_t>& stream, const std::string& fname = "",
                            const std::string& dir = "", const std::vector<std::string>& args = ARGS) {
  standin::HostScript script;
  script.zuk_path = ZUK_BINARY;
  script.args = args;
  script.seqpacket = true;
  script.fname = fname;
  script.sname = "s1";
  script.stream = stream;
  script.working_dir = dir;
  const standin::HostResult r = standin::run_host(script);
  EXPECT_TRUE(r.exited && r.exit_status == 0);
  return fname.empty() ? r.data : read_file(std::string(dir) + "/" + fname);
}

// Where two outputs part, for a short failure message instead of both.
std::string first_difference(const std::string& got, const std::string& want) {
  std::size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) ++at;
  return "byte " + std::to_string(at) + " of " + std::to_string(got.size()) + " (want " +
         std::to_string(want.size()) + "): got \"" + got.substr(at, 40) + "\", want \"" + want.substr(at, 40) + "\"";
}

// What a broken run wrote to stdout: the messages, then only whole lines,
// each the same as in the uninterrupted run, none twice.
void expect_whole_first_lines(const std::string& output, const std::string& reference) {
  ASSERT_TRUE(output.starts_with(HEAD)) << output.substr(0, 100);
  const std::string lines = output.substr(HEAD.size());
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(lines.ends_with("\r\n")) << "a line cut short: ..." << lines.substr(lines.size() - std::min<std::size_t>(lines.size(), 60));
  EXPECT_LT(lines.size(), reference.size());
  EXPECT_TRUE(reference.starts_with(lines)) << "not the uninterrupted run's first lines: "
                                            << first_difference(lines, reference);
}

TEST(BreakWhileBlocked, BreakEndsZukAtOnceWhileTheHostReadsNoLines) {
  // The lines go to stdout and the host stops reading them: zuk's write
  // waits for room that never comes. A break must end it all the same,
  // within a second, with status 0 and whole lines only.
  const std::vector<std::uint8_t> stream = loud_stream(400'000);
  const std::string reference = reference_lines(stream);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE("signal " + std::to_string(sig));
    Scratch dir;
    Zuk zuk(ARGS, dir.dir());
    zuk.feed(STDOUT_REPLIES, stream);
    zuk.wait_until_output_blocks();
    ::kill(zuk.pid(), sig);
    const Clock::time_point sent = Clock::now();
    const bool ended = zuk.wait_for_end(milliseconds(3000));
    EXPECT_TRUE(ended) << "zuk did not end within 3 s of the break";
    if (ended) {
      EXPECT_LT(Clock::now() - sent, milliseconds(1000));
    }
    zuk.finish(milliseconds(2000));
    EXPECT_TRUE(zuk.exited_with_0());
    EXPECT_EQ(zuk.errors, "");
    expect_whole_first_lines(zuk.output, reference);
  }
}

TEST(BreakWhileBlocked, BreakEndsZukWhileTheCalibrationFileCannotBeWritten) {
  // A calibration file is written whole before a break takes effect, but a
  // file that cannot be written (standard output, the host reading none of
  // it, the pipe a page long) must not keep the break from ending zuk.
  const std::vector<std::uint8_t> stream = loud_stream(20'000);
  const std::string reference = reference_lines(stream, "", "", CALIBRATE_TO_STDOUT);
  ASSERT_GT(reference.size(), 8192u);
  Scratch dir;
  Zuk zuk(CALIBRATE_TO_STDOUT, dir.dir());
  zuk.shrink_output_pipe();
  zuk.feed(STDOUT_REPLIES, stream);
  zuk.wait_until_output_blocks(1024);
  ::kill(zuk.pid(), SIGTERM);
  const Clock::time_point sent = Clock::now();
  const bool ended = zuk.wait_for_end(milliseconds(3000));
  EXPECT_TRUE(ended) << "zuk did not end within 3 s of the break";
  if (ended) {
    EXPECT_LT(Clock::now() - sent, milliseconds(1000));
  }
  zuk.finish(milliseconds(2000));
  EXPECT_TRUE(zuk.exited_with_0());
  EXPECT_EQ(zuk.errors, "");
  expect_whole_first_lines(zuk.output, reference);
}

TEST(BreakWhileBlocked, SecondBreakWhileTheFirstIsCarriedOutChangesNothing) {
  // A break while the pipe is full, the host reads 8 KiB, another break (or
  // two): still whole lines only, none of them twice, and a quick end.
  const std::vector<std::uint8_t> stream = loud_stream(400'000);
  const std::string reference = reference_lines(stream);
  struct Case {
    std::vector<int> second;  // sent after the host has read 8 KiB
    bool read_on;             // the host reads everything after the second break
  };
  for (const Case& c : {Case{{SIGINT}, false}, Case{{SIGINT, SIGHUP, SIGTERM}, true}}) {
    SCOPED_TRACE(c.read_on ? "host reads on" : "host reads no more");
    Scratch dir;
    Zuk zuk(ARGS, dir.dir());
    zuk.feed(STDOUT_REPLIES, stream);
    zuk.wait_until_output_blocks();
    ::kill(zuk.pid(), SIGTERM);
    const Clock::time_point sent = Clock::now();
    std::this_thread::sleep_for(milliseconds(50));
    zuk.read_output(8192);
    for (int sig : c.second) ::kill(zuk.pid(), sig);
    const bool ended = c.read_on ? zuk.finish(milliseconds(3000)) : zuk.wait_for_end(milliseconds(3000));
    EXPECT_TRUE(ended) << "zuk did not end within 3 s of the breaks";
    if (ended) {
      EXPECT_LT(Clock::now() - sent, milliseconds(1000));
    }
    zuk.finish(milliseconds(2000));
    EXPECT_TRUE(zuk.exited_with_0());
    EXPECT_EQ(zuk.errors, "");
    expect_whole_first_lines(zuk.output, reference);
  }
}

TEST(ClosedStandardDescriptors, NoFileTakesThePlaceOfAClosedStandardStream) {
  // Started with one of fds 0, 1, 2 closed, zuk must not let the result
  // file take its number: a message to the host (fd 1) or a report on fd 2
  // would then land in the file.
  const std::vector<std::uint8_t> stream = loud_stream(20'000);
  Scratch ref_dir;
  const std::string reference = reference_lines(stream, "res.txt", ref_dir.dir());
  ASSERT_FALSE(reference.empty());
  for (int closed : {1, 2}) {
    SCOPED_TRACE("fd " + std::to_string(closed) + " closed");
    Scratch dir;
    Zuk zuk(ARGS, dir.dir(), closed);
    zuk.feed({"0.125", "0", "1", "res.txt", "s1"}, stream);
    EXPECT_TRUE(zuk.finish());
    EXPECT_TRUE(zuk.exited_with_0());
    const std::string lines = read_file(dir / "res.txt");
    EXPECT_TRUE(lines == reference) << first_difference(lines, reference);
    EXPECT_EQ(closed == 1 ? zuk.errors : zuk.output, closed == 1 ? "" : HEAD);
  }
  // With stdin closed there are no replies: the run is that of a host whose
  // stdin ends at once (empty replies, so no window and no run).
  Scratch dir;
  Zuk zuk({"/W:20", "/F:4"}, dir.dir(), 0);
  EXPECT_TRUE(zuk.finish());
  EXPECT_TRUE(zuk.exited_with_0());
  EXPECT_EQ(zuk.errors, "");
  EXPECT_EQ(zuk.output, "extension=ZUKleaderinputsample_ms?start_ms?scale?fname?sname?DOUBLE:Window (max = 0.000 ms)");
}

}  // namespace
}  // namespace zuk::process_end_test
