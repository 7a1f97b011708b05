#include "tools/standin/standin_host.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <system_error>

#include "host/protocol_texts.h"
#include "tools/standin/child_process.h"

namespace zuk::standin {
namespace {

using Clock = ChildProcess::Clock;

// How long output is still read after a run was killed; the killed process
// group holds the pipes no longer, so their end comes at once.
constexpr std::chrono::milliseconds DRAIN_AFTER_KILL{200};

[[noreturn]] void throw_errno(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// A write to a pipe whose reader is gone raises SIGPIPE in the writing
// thread. It is held back for the run and a raised one is discarded, so the
// caller's own handling of SIGPIPE stays as it was.
class SigpipeHold {
 public:
  SigpipeHold() {
    sigset_t pipe_only = only_sigpipe();
    ::pthread_sigmask(SIG_BLOCK, &pipe_only, &previous_);
  }
  SigpipeHold(const SigpipeHold&) = delete;
  SigpipeHold& operator=(const SigpipeHold&) = delete;
  ~SigpipeHold() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

  static void discard_raised() {
    const sigset_t pipe_only = only_sigpipe();
    const timespec no_wait{};
    while (::sigtimedwait(&pipe_only, nullptr, &no_wait) > 0) {
    }
  }

 private:
  static sigset_t only_sigpipe() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGPIPE);
    return set;
  }
  sigset_t previous_{};
};

// What is still to be written to zuk's stdin, in order.
struct Outgoing {
  enum class Kind { bytes, stream, end_of_input };
  Kind kind;
  std::string bytes;  // Kind::bytes: a reply or the exchange packet
};

class HostRun {
 public:
  explicit HostRun(const HostScript& script)
      : script_(script),
        deadline_(Clock::now() + std::chrono::milliseconds(script.timeout_ms)),
        child_({script.zuk_path, script.args, script.working_dir, script.seqpacket}) {}

  HostResult run();

 private:
  bool pump_until(Clock::time_point until);
  void read_from(UniqueFd& fd, std::string& sink, bool is_stdout);
  void answer_new_messages();
  void queue_for(const std::string& message);
  const std::string* reply_to(const std::string& message) const;
  void write_input();
  std::optional<std::size_t> write_some(const void* bytes, std::size_t count);
  std::size_t chunk_size_now() const;
  std::span<const std::uint8_t> stream_ahead(std::size_t want);
  void stream_taken(std::size_t count);
  void end_input();
  void maybe_signal();
  void adjust_pace();

  const HostScript& script_;
  const Clock::time_point deadline_;
  ChildProcess child_;
  UniqueFd& in_ = child_.stdin_end();  // our ends of zuk's stdin, stdout, stderr
  UniqueFd& out_ = child_.stdout_end();
  UniqueFd& err_ = child_.stderr_end();
  HostResult result_;
  MessageScanner scanner_;
  std::size_t answered_ = 0;  // messages already looked at by queue_for
  std::deque<Outgoing> queue_;
  bool input_ended_ = false;  // end of input queued or done: queue no more
  bool exchange_queued_ = false;
  bool signal_sent_ = false;
  std::size_t chunk_index_ = 0;
  std::size_t chunk_left_ = 0;  // bytes of the current stream chunk not yet taken
  // With a stream source: bytes fetched from it and not yet taken, from
  // staged_at_ on.
  std::vector<std::uint8_t> staged_;
  std::size_t staged_at_ = 0;
  bool source_ended_ = false;
  // Paced feeding of the stream (adjust_pace).
  static constexpr std::chrono::microseconds MIN_PACE{25}, MAX_PACE{2000};
  bool stream_full_ = false;  // the last stream write found zuk's stdin pipe full
  std::chrono::microseconds pace_{200};
  long pipe_capacity_ = 0;
  std::array<char, 65536> read_buffer_{};
};

// Reads zuk's output and feeds its stdin until both outputs have ended
// (true) or `until` has come (false).
bool HostRun::pump_until(Clock::time_point until) {
  while ((out_ || err_) && !result_.output_overflow) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    const auto left_ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    const int wait_ms = static_cast<int>(std::min<long long>(left_ms, 60'000));

    std::array<pollfd, 3> fds{};
    nfds_t count = 0;
    int out_slot = -1, err_slot = -1, in_slot = -1;
    if (out_) {
      out_slot = static_cast<int>(count);
      fds[count++] = {out_.get(), POLLIN, 0};
    }
    if (err_) {
      err_slot = static_cast<int>(count);
      fds[count++] = {err_.get(), POLLIN, 0};
    }
    const bool pacing = stream_full_ && in_ && !queue_.empty();
    if (in_ && !queue_.empty() && !pacing) {
      in_slot = static_cast<int>(count);
      fds[count++] = {in_.get(), POLLOUT, 0};
    }
    timespec wait{wait_ms / 1000, (wait_ms % 1000) * 1'000'000L};
    if (pacing && std::chrono::milliseconds(wait_ms) > pace_) wait = {0, static_cast<long>(pace_.count()) * 1000};
    if (::ppoll(fds.data(), count, &wait, nullptr) < 0) {
      if (errno == EINTR) continue;
      throw_errno("ppoll");
    }
    if (pacing) adjust_pace();
    auto ready = [&](int slot) {
      return slot >= 0 && fds[static_cast<std::size_t>(slot)].revents != 0;
    };
    if (ready(out_slot)) read_from(out_, result_.output, true);
    if (ready(err_slot)) read_from(err_, result_.stderr_text, false);
    if (ready(in_slot) || pacing) write_input();
  }
  return true;
}

// A sample stream through a pipe is topped up at intervals rather than at
// every page zuk frees: zuk's reads then find no writer to wake, which
// costs zuk more than the reading itself. The interval follows what zuk
// left unread: shorter while that is under a quarter of the pipe (zuk
// might soon wait for samples), longer while it is over a half.
void HostRun::adjust_pace() {
  int unread = 0;
  if (::ioctl(in_.get(), FIONREAD, &unread) != 0) return;
  if (pipe_capacity_ == 0) pipe_capacity_ = std::max(::fcntl(in_.get(), F_GETPIPE_SZ), 0);
  if (4 * static_cast<long>(unread) < pipe_capacity_) {
    pace_ = std::max(pace_ * 3 / 4, MIN_PACE);
  } else if (2 * static_cast<long>(unread) > pipe_capacity_) {
    pace_ = std::min(pace_ * 5 / 4, MAX_PACE);
  }
}

void HostRun::read_from(UniqueFd& fd, std::string& sink, bool is_stdout) {
  for (;;) {
    const ssize_t got = ::read(fd.get(), read_buffer_.data(), read_buffer_.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (got <= 0) {  // end of output (or an error that ends it just the same)
      fd.reset();
      return;
    }
    const std::string_view bytes(read_buffer_.data(), static_cast<std::size_t>(got));
    sink.append(bytes);
    const std::size_t kept = result_.output.size() + result_.stderr_text.size();
    if (script_.output_limit != 0 && kept > script_.output_limit) {
      result_.output_overflow = true;
      return;
    }
    if (is_stdout) {
      scanner_.feed(bytes);
      answer_new_messages();
    }
    return;
  }
}

void HostRun::answer_new_messages() {
  const std::vector<std::string>& messages = scanner_.messages();
  for (; answered_ < messages.size(); ++answered_) queue_for(messages[answered_]);
  write_input();  // zuk waits for its reply: do not wait for the next poll
}

const std::string* HostRun::reply_to(const std::string& message) const {
  if (message == protocol::ASK_SAMPLE_MS) return &script_.sample_ms;
  if (message == protocol::ASK_START_MS) return &script_.start_ms;
  if (message == protocol::ASK_SCALE) return &script_.scale;
  if (message == protocol::ASK_FNAME) return &script_.fname;
  if (message == protocol::ASK_SNAME) return &script_.sname;
  if (message.starts_with(protocol::WINDOW_PROMPT_HEAD)) return &script_.window_answer;
  return nullptr;
}

void HostRun::queue_for(const std::string& message) {
  if (input_ended_) return;
  const std::string* reply = reply_to(message);
  const bool initiate = message == "initiate_binary_IO";
  bool closing =
      !script_.close_stdin_after.empty() && message.starts_with(script_.close_stdin_after);
  if (closing && (reply == nullptr || script_.close_before_reply)) {
    queue_.push_back({Outgoing::Kind::end_of_input, {}});
    input_ended_ = true;
    return;
  }
  if (reply != nullptr) queue_.push_back({Outgoing::Kind::bytes, *reply});
  const bool exchange_here =
      !script_.exchange_after.empty() && message.starts_with(script_.exchange_after);
  if (!script_.exchange_bytes.empty() && !exchange_queued_ && exchange_here) {
    queue_.push_back({Outgoing::Kind::bytes, script_.exchange_bytes});
    exchange_queued_ = true;
  }
  if (initiate) {
    maybe_signal();
    queue_.push_back({Outgoing::Kind::stream, {}});
    if (!script_.exchange_bytes.empty() && script_.exchange_after.empty()) {
      queue_.push_back({Outgoing::Kind::bytes, script_.exchange_bytes});
      exchange_queued_ = true;
    }
    closing = true;  // after the stream comes its end
  }
  if (closing) {
    queue_.push_back({Outgoing::Kind::end_of_input, {}});
    input_ended_ = true;
  }
}

// Writes what is queued for as long as zuk's stdin takes it.
void HostRun::write_input() {
  while (in_ && !queue_.empty()) {
    Outgoing& next = queue_.front();
    switch (next.kind) {
      case Outgoing::Kind::bytes: {
        if (!script_.seqpacket && next.bytes.empty()) {  // nothing to write
          queue_.pop_front();
          break;
        }
        const auto taken = write_some(next.bytes.data(), next.bytes.size());
        if (!taken) return;
        next.bytes.erase(0, *taken);  // a pipe may take a long reply in parts
        if (script_.seqpacket || next.bytes.empty()) queue_.pop_front();
        break;
      }
      case Outgoing::Kind::stream: {
        if (chunk_left_ == 0) {
          const std::size_t size = chunk_size_now();
          const std::size_t ahead = stream_ahead(size).size();
          if (ahead == 0) {
            result_.stream_complete = true;
            queue_.pop_front();
            break;
          }
          chunk_left_ = std::min(size, ahead);
          ++chunk_index_;
        }
        const auto taken = write_some(stream_ahead(chunk_left_).data(), chunk_left_);
        stream_full_ = !taken && !script_.seqpacket;
        if (!taken) return;
        stream_taken(*taken);
        chunk_left_ -= *taken;
        maybe_signal();
        break;
      }
      case Outgoing::Kind::end_of_input:
        end_input();
        return;
    }
  }
}

// One write or one packet; the count taken, or nullopt when stdin takes
// nothing now (full, or zuk's end is gone, which ends the input).
std::optional<std::size_t> HostRun::write_some(const void* bytes, std::size_t count) {
  for (;;) {
    const ssize_t taken =
        script_.seqpacket ? ::send(in_.get(), bytes, count, MSG_EOR | MSG_NOSIGNAL | MSG_DONTWAIT)
                          : ::write(in_.get(), bytes, count);
    if (taken >= 0) return static_cast<std::size_t>(taken);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return std::nullopt;
    if (errno == EPIPE) SigpipeHold::discard_raised();
    end_input();  // EPIPE, ECONNRESET, ...: zuk no longer reads
    return std::nullopt;
  }
}

// The size of the stream chunk that begins next.
std::size_t HostRun::chunk_size_now() const {
  const std::vector<std::size_t>& sizes = script_.chunk_sizes;
  const std::size_t limit = script_.seqpacket ? MAX_PACKET : DEFAULT_PIPE_CHUNK;
  if (sizes.empty()) return limit;
  const std::size_t size = sizes[chunk_index_ % sizes.size()];
  return script_.seqpacket ? std::min(size, MAX_PACKET) : size;
}

// The stream's bytes not yet taken: at least `want` of them unless the
// stream ends sooner. A source is asked for more only when fewer are staged.
std::span<const std::uint8_t> HostRun::stream_ahead(std::size_t want) {
  if (!script_.stream_source) {
    return std::span(script_.stream).subspan(result_.stream_bytes_written);
  }
  if (staged_.size() - staged_at_ < want && !source_ended_) {
    staged_.erase(staged_.begin(), staged_.begin() + static_cast<std::ptrdiff_t>(staged_at_));
    staged_at_ = 0;
    while (staged_.size() < want && !source_ended_) {
      const std::size_t had = staged_.size();
      staged_.resize(want);
      const std::size_t got = script_.stream_source(std::span(staged_).subspan(had));
      staged_.resize(had + std::min(got, want - had));
      source_ended_ = got == 0;
    }
  }
  return std::span(staged_).subspan(staged_at_);
}

void HostRun::stream_taken(std::size_t count) {
  result_.stream_bytes_written += count;
  if (script_.stream_source) staged_at_ += count;
}

void HostRun::end_input() {
  if (in_) {
    if (script_.seqpacket) ::shutdown(in_.get(), SHUT_WR);
    in_.reset();
  }
  queue_.clear();
  input_ended_ = true;
}

void HostRun::maybe_signal() {
  if (!script_.signal_after_bytes || signal_sent_) return;
  if (result_.stream_bytes_written < static_cast<std::size_t>(*script_.signal_after_bytes)) {
    return;
  }
  child_.signal(script_.signal_number);
  signal_sent_ = true;
}

HostResult HostRun::run() {
  const bool outputs_ended = pump_until(deadline_);
  end_input();
  if (result_.output_overflow) {
    child_.kill_all();
    child_.wait();
  } else if (!outputs_ended || !child_.reap_until(deadline_)) {
    result_.timed_out = true;
    child_.kill_all();
    child_.wait();
    if (!outputs_ended) pump_until(Clock::now() + DRAIN_AFTER_KILL);
  }
  const ChildStatus& status = child_.status();
  result_.exited = status.exited;
  result_.exit_status = status.exit_status;
  result_.term_signal = status.term_signal;
  out_.reset();
  err_.reset();

  scanner_.finish();
  result_.messages = scanner_.messages();
  result_.data = scanner_.data();
  const auto report =
      std::find_if(result_.messages.begin(), result_.messages.end(),
                   [](const std::string& m) { return m.starts_with("error_cmd="); });
  if (report != result_.messages.end()) {
    result_.error_report = *report;
    result_.zero_bytes_before_report =
        report != result_.messages.begin() && *(report - 1) == ZERO_EXCHANGE;
  }
  return std::move(result_);
}

void check_script(const HostScript& script) {
  auto refuse = [](const char* why) { throw std::invalid_argument(why); };
  if (script.zuk_path.empty()) refuse("zuk_path is empty");
  if (std::find(script.chunk_sizes.begin(), script.chunk_sizes.end(), 0u) !=
      script.chunk_sizes.end()) {
    refuse("a chunk size is 0");
  }
  if (!script.exchange_bytes.empty() && !script.seqpacket) {
    refuse("exchange_bytes needs seqpacket mode");
  }
  if (script.timeout_ms <= 0) refuse("timeout_ms is not positive");
  if (script.signal_after_bytes && *script.signal_after_bytes < 0) {
    refuse("signal_after_bytes is negative");
  }
  if (script.stream_source && !script.stream.empty()) {
    refuse("both a stream and a stream_source");
  }
}

}  // namespace

HostResult run_host(const HostScript& script) {
  check_script(script);
  const SigpipeHold hold;
  HostRun run(script);
  return run.run();
}

std::vector<std::uint8_t> samples_to_bytes(std::span<const std::int16_t> samples) {
  std::vector<std::uint8_t> bytes;
  bytes.reserve(samples.size() * 2);
  for (const std::int16_t sample : samples) {
    const auto word = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<std::uint8_t>(word & 0xFFu));
    bytes.push_back(static_cast<std::uint8_t>(word >> 8));
  }
  return bytes;
}

}  // namespace zuk::standin
