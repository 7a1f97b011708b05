// The stand-in host's event loop, checked against small shell scripts in
// zuk's place, so that its faults are told apart from zuk's.
#include "tools/standin/standin_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace zuk::standin {
namespace {

// One read of at most 128 bytes of stdin, copied to stdout: what zuk does
// with a reply.
constexpr const char* READ_REPLY = "dd bs=128 count=1 2>/dev/null";

// Runs script_text through /bin/sh -c as the child. Fields not set here keep the defaults of
// HostScript, so a test states just what it changes. The 10 s limit turns a hanging exchange into
// a timed-out result instead of a blocked test run.
HostScript shell(const std::string& script_text) {
  HostScript script;
  script.zuk_path = "/bin/sh";
  script.args = {"-c", script_text};
  script.timeout_ms = 10000;
  return script;
}

// The period 251 is prime and fits a byte, so it does not line up with power-of-two block sizes:
// byte 4096 is 80, not 0 (4096 = 16 * 251 + 80). A 4096-byte block that is lost or repeated in
// mid-stream therefore shows up when the data is compared.
std::vector<std::uint8_t> pattern_bytes(std::size_t count) {
  std::vector<std::uint8_t> bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  return bytes;
}

std::string as_text(const std::vector<std::uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

TEST(StandinHost, AnswersEachQueryWhenItArrives) {
  // Each dd blocks until something arrives on stdin, so the next query is printed only after the
  // previous answer was echoed. The first printf joins two messages in one text, which the host
  // has to separate.
  HostScript script = shell(std::string("printf 'extension=ZUKsample_ms?'; ") + READ_REPLY +
                            "; printf 'DOUBLE:Window (max = 10.240 ms)'; " + READ_REPLY +
                            "; printf 'sname?'; " + READ_REPLY);
  script.sample_ms = "0.01";
  script.window_answer = "8";
  script.sname = "label\r\n";
  const HostResult r = run_host(script);

  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_FALSE(r.timed_out);
  EXPECT_EQ(r.messages, (std::vector<std::string>{"extension=ZUK", "sample_ms?",
                                                  "DOUBLE:Window (max = 10.240 ms)", "sname?"}));
  // The echoed replies are what remains once the messages are taken out: 0.01, 8 and the label
  // with its line end.
  EXPECT_EQ(r.data, "0.018label\r\n");
  EXPECT_EQ(r.output, "extension=ZUKsample_ms?0.01DOUBLE:Window (max = 10.240 ms)8sname?label\r\n");
}

TEST(StandinHost, SeqpacketChunksAreSingleReadsCappedAtOnePacket) {
  // dd counts its reads: every packet of less than 8192 bytes is one partial
  // record, and the end of the stream ends dd.
  HostScript script = shell("printf 'initiate_binary_IO'; dd bs=8192");
  script.seqpacket = true;
  script.stream = pattern_bytes(10000);
  // The sizes are used in turn, and 5000 is cut to 4096 without carrying the other 904 bytes over.
  // After five packets 8201 bytes are gone, which leaves 1799 for the last.
  script.chunk_sizes = {3, 5000};  // packets 3, 4096, 3, 4096, 3, 1799
  const HostResult r = run_host(script);

  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.stream_bytes_written, 10000u);
  EXPECT_EQ(r.data, as_text(script.stream));
  EXPECT_NE(r.stderr_text.find("0+6 records in"), std::string::npos) << r.stderr_text;
}

TEST(StandinHost, StreamsThroughPipeWhileChildFloodsStdout) {
  // cat echoes the stream at once: a host that stopped reading while it
  // writes would lock up when both pipes are full.
  HostScript script = shell("printf 'initiate_binary_IO'; exec cat");
  // 1 MiB is far more than a pipe holds by default on Linux (64 KiB), so the buffers alone cannot
  // absorb the stream.
  script.stream = pattern_bytes(1 << 20);
  script.chunk_sizes = {1000, 7, 65536};
  const HostResult r = run_host(script);

  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.stream_bytes_written, script.stream.size());
  EXPECT_EQ(r.data, as_text(script.stream));
}

// Hands out `bytes` in pieces of irregular sizes, as a decoder would.
class PieceSource {
 public:
  explicit PieceSource(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::size_t operator()(std::span<std::uint8_t> into) {
    // The third bound runs through 1, 398, 795, 215 and so on, staying between 1 and 977. As it is
    // never 0, a call with room in `into` returns 0 only once the bytes are used up, which marks
    // the end of the source.
    const std::size_t piece = std::min({into.size(), bytes_.size() - at_, 1 + (calls_++ * 397) % 977});
    std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(at_), piece, into.begin());
    at_ += piece;
    return piece;
  }

 private:
  std::vector<std::uint8_t> bytes_;
  // Stays at or below bytes_.size(), because a piece is capped by what is left; the unsigned
  // subtraction in operator() relies on that.
  std::size_t at_ = 0;
  std::size_t calls_ = 0;
};

TEST(StandinHost, StreamSourceIsChunkedLikeAStream) {
  const std::vector<std::uint8_t> bytes = pattern_bytes(10000);
  // Packets 3, 4096, 3, 4096, 3, 1799 however the source cuts its pieces.
  HostScript packets = shell("printf 'initiate_binary_IO'; dd bs=8192");
  packets.seqpacket = true;
  packets.chunk_sizes = {3, 5000};
  packets.stream_source = PieceSource(bytes);
  const HostResult p = run_host(packets);
  EXPECT_TRUE(p.exited);
  EXPECT_TRUE(p.stream_complete);
  EXPECT_EQ(p.stream_bytes_written, bytes.size());
  EXPECT_EQ(p.data, as_text(bytes));
  EXPECT_NE(p.stderr_text.find("0+6 records in"), std::string::npos) << p.stderr_text;

  const std::vector<std::uint8_t> big = pattern_bytes(1 << 20);
  HostScript piped = shell("printf 'initiate_binary_IO'; exec cat");
  piped.chunk_sizes = {1000, 7, 65536};
  piped.stream_source = PieceSource(big);
  const HostResult r = run_host(piped);
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.stream_complete);
  EXPECT_EQ(r.stream_bytes_written, big.size());
  EXPECT_EQ(r.data, as_text(big));

  // A child that stops reading leaves the stream incomplete.
  HostScript early = shell("printf 'initiate_binary_IO'; exit 0");
  early.stream_source = PieceSource(big);
  const HostResult e = run_host(early);
  EXPECT_TRUE(e.exited);
  EXPECT_FALSE(e.stream_complete);
  // How much is written before the child is gone depends on timing, so only an upper bound can be
  // checked.
  EXPECT_LT(e.stream_bytes_written, big.size());
}

TEST(StandinHost, SeqpacketSendsEmptyReplyAsZeroByteReadAndExchangePacket) {
  // The empty packet must end the first dd, so that wc counts 0 and the second dd gets the
  // exchange bytes. If no empty packet came, the first dd would take xyz and the text would start
  // with [3].
  HostScript script = shell(std::string("printf 'sname?'; n=$(") + READ_REPLY +
                            " | wc -c); printf \"[$n]\"; " + READ_REPLY);
  script.seqpacket = true;
  script.sname = "";
  script.exchange_bytes = "xyz";
  script.exchange_after = "sname?";
  const HostResult r = run_host(script);

  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.data, "[0]xyz");
}

TEST(StandinHost, ClosesStdinAfterOrInsteadOfReply) {
  // One expected output per order of closing. With the reply sent first, the first dd echoes 0.125
  // and the second meets the end of stdin, giving 0.125|0; with stdin closed first, both read
  // nothing, giving |0.
  struct CloseCase {
    bool before_reply;
    const char* data;
  };
  for (const CloseCase& c : {CloseCase{false, "0.125|0"}, CloseCase{true, "|0"}}) {
    SCOPED_TRACE(c.before_reply ? "before reply" : "after reply");
    HostScript script = shell(std::string("printf 'sample_ms?'; ") + READ_REPLY + "; n=$(" +
                              READ_REPLY + " | wc -c); printf \"|$n\"");
    script.close_stdin_after = "sample_ms?";
    script.close_before_reply = c.before_reply;
    const HostResult r = run_host(script);

    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.data, c.data);
  }
}

TEST(StandinHost, ChildEndingEarlyStopsStreamingWithoutKillingHost) {
  HostScript script = shell("printf 'initiate_binary_IO'; exit 3");
  // 4 MiB cannot vanish into the pipe's buffer, so bytes are still unwritten when the reader is
  // gone. Writing to such a pipe normally raises SIGPIPE, whose default action would end the test
  // process itself.
  script.stream = pattern_bytes(4 << 20);
  const HostResult r = run_host(script);

  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_LT(r.stream_bytes_written, script.stream.size());
}

TEST(StandinHost, KillsChildThatOutlastsTimeout) {
  // The trailing true keeps a shell from replacing itself with sleep as its last command. sleep is
  // then a separate process that also holds the stdout pipe, so ending the shell alone would leave
  // that pipe open for the rest of the 30 s.
  HostScript script = shell("printf 'leader'; sleep 30; true");
  script.timeout_ms = 500;
  const HostResult r = run_host(script);

  EXPECT_TRUE(r.timed_out);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.term_signal, SIGKILL);
  EXPECT_EQ(r.messages, std::vector<std::string>{"leader"});
}

TEST(StandinHost, SignalsChildAfterStreamBytes) {
  // exec makes cat take over the shell's process, so the signal ends the very process whose status
  // is reported.
  HostScript script = shell("printf 'initiate_binary_IO'; exec cat >/dev/null");
  script.stream = pattern_bytes(4 << 20);
  script.chunk_sizes = {4096};
  // Two chunks of 4096 bytes, a small part of the stream. The check below uses "at least", since
  // more may be written by the time the signal takes effect.
  script.signal_after_bytes = 8192;
  script.signal_number = SIGTERM;
  const HostResult r = run_host(script);

  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.term_signal, SIGTERM);
  EXPECT_GE(r.stream_bytes_written, 8192u);
}

TEST(StandinHost, ReportsErrorReportAndZeroBytes) {
  // The inner cat returns only at the end of stdin, so the report appears only if the host closes
  // stdin after the 100 stream bytes. The doubled backslashes leave the octal escapes to the
  // shell's printf, which turns them into three real zero bytes. Those and the report are taken
  // out of the data, leaving ab.
  HostScript script = shell(
      "printf 'initiate_binary_IO'; cat >/dev/null; "
      "printf 'ab\\000\\000\\000error_cmd= code = 101 addr = 0001:00FF'");
  script.stream = pattern_bytes(100);
  const HostResult r = run_host(script);

  EXPECT_EQ(r.error_report, "error_cmd= code = 101 addr = 0001:00FF");
  EXPECT_TRUE(r.zero_bytes_before_report);
  EXPECT_EQ(r.data, "ab");
}

TEST(StandinHost, StartsChildInWorkingDir) {
  HostScript script = shell("pwd");
  script.working_dir = "/";
  EXPECT_EQ(run_host(script).data, "/\n");
}

// The command true would succeed by itself, so each exception comes from the one setting under
// test. A script that contradicts itself gives invalid_argument; a program that cannot be started
// gives system_error, not a result with an exit status.
TEST(StandinHost, RefusesScriptsItCannotRun) {
  HostScript zero_chunk = shell("true");
  zero_chunk.chunk_sizes = {4, 0};
  EXPECT_THROW(run_host(zero_chunk), std::invalid_argument);

  HostScript exchange_on_pipe = shell("true");
  exchange_on_pipe.exchange_bytes = "x";
  EXPECT_THROW(run_host(exchange_on_pipe), std::invalid_argument);

  HostScript stream_and_source = shell("true");
  stream_and_source.stream = pattern_bytes(4);
  stream_and_source.stream_source = [](std::span<std::uint8_t>) { return std::size_t{0}; };
  EXPECT_THROW(run_host(stream_and_source), std::invalid_argument);

  HostScript missing = shell("true");
  missing.zuk_path = "/nonexistent/zuk";
  EXPECT_THROW(run_host(missing), std::system_error);
}

}  // namespace
}  // namespace zuk::standin
