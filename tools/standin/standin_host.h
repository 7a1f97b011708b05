// The stand-in host: starts zuk as a child process and plays the host
// application's side of the protocol over real pipes, so that tests (and
// zuk-run) drive the real binary exactly as the host does.
//
// One run, as the host sees it:
//   1. zuk is started with `args`; its stdin, stdout and stderr are ours.
//   2. Every query is answered as soon as its text is complete: one write (or
//      one packet) of the scripted reply, byte for byte, nothing added.
//   3. On "initiate_binary_IO" the stream is written in chunks, then zuk's
//      stdin is closed: the end of the stream.
//   4. Everything zuk writes is read until both its stdout and stderr end, and
//      the child is reaped. A run that outlasts `timeout_ms` is killed.
//
// Use from a test (result lines on stdout, so fname is empty, which needs
// seqpacket as said below):
//   HostScript script;
//   script.zuk_path = ZUK_BINARY;
//   script.args = {"/W:20"};
//   script.seqpacket = true;
//   script.sname = "s1";
//   script.stream = samples_to_bytes(samples);
//   HostResult r = run_host(script);
//   EXPECT_TRUE(r.exited); EXPECT_EQ(r.exit_status, 0);
//   EXPECT_EQ(r.messages.back(), "initiate_binary_IO"); EXPECT_EQ(r.data, ...);
//
// An empty reply cannot be sent through a pipe (zuk's read would simply wait
// on, until the timeout); with `seqpacket` a reply is a packet, and an empty
// packet is a read of 0 bytes. Tests that need an empty reply (fname and
// sname are empty by default) therefore set `seqpacket`, or give every reply.
//
// zuk's exit report reads stdin before it reports an error. After the stream
// our end is closed, so that read ends at once; an error before the stream
// finds stdin open and zuk waits out its bounded wait, unless the test sets
// `close_stdin_after` (pipe) or `exchange_bytes` (seqpacket) for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tools/standin/standin_messages.h"

namespace zuk::standin {

// The largest packet written in seqpacket mode; zuk reads the stream with
// requests of at least 4096 bytes, so every packet arrives in one read, whole.
inline constexpr std::size_t MAX_PACKET = 4096;

// The write size in pipe mode when no chunk sizes are given.
inline constexpr std::size_t DEFAULT_PIPE_CHUNK = 65536;

struct HostScript {
  // The program to start: a path, not looked up in PATH. A relative path
  // counts from the current directory, also when `working_dir` is set.
  std::string zuk_path;
  // zuk's command line without the program name (argv[1..]); argv[0] is
  // `zuk_path`. No shell: each element is one parameter, as it is.
  std::vector<std::string> args;

  // Replies to the queries "sample_ms?", "start_ms?", "scale?", "fname?",
  // "sname?" and the window prompt "DOUBLE:Window (max = ... ms)", each sent
  // byte for byte in one write (pipe) or one packet (seqpacket). In pipe mode
  // an empty reply writes nothing. A reply longer than 128 bytes is cut by
  // zuk's read: in pipe mode the rest stays in the pipe for zuk's next read,
  // in seqpacket mode it is lost with the rest of its packet.
  std::string sample_ms = "0.125";
  std::string start_ms = "0";
  std::string scale = "1";
  std::string fname;
  std::string sname;
  std::string window_answer;

  // The bytes written after "initiate_binary_IO" (see samples_to_bytes).
  std::vector<std::uint8_t> stream;
  // Instead of `stream` (which must then be empty): the stream's bytes are
  // asked of this as zuk's stdin has room, so producing them (decoding a
  // recording, say) overlaps zuk's work. Each call writes the next bytes to
  // the front of its buffer and returns how many; 0 ends the stream. It is
  // called from run_host's thread and not after zuk's stdin has closed.
  std::function<std::size_t(std::span<std::uint8_t>)> stream_source;
  // Sizes of the stream's writes, used in turn and then cycled; 0 is not
  // allowed. Empty: writes of DEFAULT_PIPE_CHUNK (pipe) or MAX_PACKET
  // (seqpacket). In seqpacket mode each size is capped at MAX_PACKET and each
  // chunk is one packet, so zuk sees exactly these reads. In pipe mode a chunk
  // is one write, which the pipe may take in parts, and zuk may read
  // several chunks at once.
  std::vector<std::size_t> chunk_sizes;

  // zuk's stdin is one end of a SOCK_SEQPACKET socket pair instead of a pipe:
  // one packet = one read of zuk, an empty packet = a read of 0 bytes, and the
  // end of the stream is a shutdown of our end. stdout and stderr stay pipes.
  bool seqpacket = false;

  // Fault tests: when a message beginning with this text arrives, zuk's stdin
  // is closed at once: after the reply for a query ("sample_ms?", "DOUBLE:"),
  // instead of the stream for "initiate_binary_IO", right away for any other
  // message. Empty: never.
  std::string close_stdin_after;
  // With `close_stdin_after` naming a query: close instead of replying.
  bool close_before_reply = false;

  // Seqpacket mode only (a pipe would run these bytes into the reply or the
  // stream): one extra packet for the read of zuk's exit report. It is sent
  // right after the reply to the query that `exchange_after` begins, or, when
  // `exchange_after` is empty, right after the last stream packet (and before
  // the end of the stream, so zuk reads it as stream data unless it has
  // already stopped reading the stream). Empty: no packet.
  std::string exchange_bytes;
  std::string exchange_after;

  // Bound on the whole run in ms. When it passes, zuk (and its process group)
  // is killed with SIGKILL and the result says `timed_out`.
  int timeout_ms = 20000;
  // zuk's working directory; empty: ours.
  std::string working_dir;
  // The most bytes of zuk's stdout and stderr together that are kept; when
  // zuk writes more it is killed (with its process group) and the result
  // says `output_overflow`. 0: no bound.
  std::size_t output_limit = 0;

  // Fault tests: once this many stream bytes have been written (0: on
  // "initiate_binary_IO"), signal `signal_number` is sent to zuk, once. Not
  // sent when the stream is shorter or zuk's stdin is closed first.
  std::optional<int> signal_after_bytes;
  int signal_number = 0;
};

struct HostResult {
  // Every byte zuk wrote to stdout, in order.
  std::string output;
  // `output` split into protocol messages (split_messages); the three zero
  // bytes in front of an error report are a message ZERO_EXCHANGE of their own.
  std::vector<std::string> messages;
  // The bytes of `output` that are no message: result or calibration lines
  // written to stdout, concatenated.
  std::string data;
  // The "error_cmd= ..." message; empty when there was none.
  std::string error_report;
  // ZERO_EXCHANGE came directly before `error_report`.
  bool zero_bytes_before_report = false;

  // How zuk ended: `exited` with `exit_status`, or killed by `term_signal`.
  bool exited = false;
  int exit_status = -1;
  int term_signal = 0;
  // The run outlasted `timeout_ms` and was killed (then term_signal = SIGKILL).
  bool timed_out = false;
  // zuk wrote more than `output_limit` bytes and was killed; `output` and
  // `stderr_text` hold what came up to then.
  bool output_overflow = false;

  // Stream bytes that zuk's stdin took (the pipe or socket accepted them;
  // zuk need not have read them all) before it ended or was closed.
  std::size_t stream_bytes_written = 0;
  // Every byte of the stream was taken (with `stream_source`: up to the
  // source's end).
  bool stream_complete = false;
  // Everything zuk wrote to stderr.
  std::string stderr_text;
};

// Runs zuk once as `script` says and reports what happened. Throws
// std::invalid_argument for a script that cannot be run (empty zuk_path, a
// chunk size of 0, exchange bytes in pipe mode, timeout_ms <= 0, negative
// signal_after_bytes, both a stream and a stream_source) and
// std::system_error when zuk cannot be started.
// SIGPIPE is held back in the calling thread while it runs, so a zuk that
// ends early never kills the caller; the streaming just stops.
HostResult run_host(const HostScript& script);

// Signed 16-bit samples as the stream carries them: two bytes each, least
// significant first.
std::vector<std::uint8_t> samples_to_bytes(std::span<const std::int16_t> samples);

}  // namespace zuk::standin
