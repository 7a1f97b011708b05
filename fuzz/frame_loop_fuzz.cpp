// Fuzz target: the frame loop against any stream in any chunking.
//
// A run (analysis, or calibration when the input says so) is called in this
// process with standard input a SOCK_SEQPACKET socket, so that every packet
// a host thread sends is exactly one read of the run, and standard output a
// memory file that collects "initiate_binary_IO" and the lines. The same run
// is made twice:
//   A: the stream in packets of 4096 bytes;
//   B: the stream in chunks of the sizes the input gives (1..4095 bytes: a
//      read after an odd count asks for 4095 bytes at least, and a packet
//      larger than the read would lose its rest).
// Both must give the same output byte for byte and the same runtime error,
// if any; the output must hold whole lines (513 of them from a calibration
// run that writes its file).
//
// Input: 16 header bytes, then the stream (at most 20000 bytes, and no more
// than about 64 frames need):
//   0: bit 0 set: calibration run          1: sampling period (from a table)
//   2, 3: window in samples (0..1024) and a fraction of a sample
//   4, 5: frame step (half the window, some samples, or a table of steps
//         that must be refused)
//   6: start time   7: amplitude scale   8, 9: frequency limits (tables)
//   10-15: three chunk sizes for B, used in turn
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/precision.h"
#include "core/runtime_error.h"
#include "core/settings.h"
#include "fuzz/fuzz_check.h"
#include "host/startup.h"
#include "runs/text_output.h"

namespace {

using zuk::Extended;

constexpr std::size_t HEADER = 16;
constexpr std::size_t STREAM_MAX = 20000;
// Each frame costs a transform: the stream is cut after about this many
// frames' worth of samples, so that an input takes milliseconds.
constexpr double FRAMES_MAX = 64;
constexpr std::size_t WHOLE_PACKET = 4096;  // the smallest read after an even count
constexpr std::size_t CHUNK_MAX = 4095;     // the smallest read the frame loop makes

constexpr double SAMPLE_MS[] = {0.125, 0.0625, 0.05, 0.1, 1, 1 / 44.1, 0.01, 2.5, 1e-3, 3e-5};
constexpr double WINDOW_FRACTION[] = {0, 0.5, 0.25, -0.4};
constexpr double STEP_SAMPLES[] = {1, 1.5, 7, 100, 1000};
// Steps the framing must refuse or survive: backwards, beyond the sample
// positions, around 2^62 samples, far below a sample, around 1/1024 of one.
constexpr double ODD_STEP_SAMPLES[] = {-1,   1e300,         4611686018427387904.0, 4611686018427388904.0,
                                       1e6,  1e-300,        1.0 / 1024,            1.0 / 1000};
constexpr double START_MS[] = {0, 10, -7.3, 0.0625, 1e6, -1e6, 1e17, 1e300, 0.03125, 123.456};
constexpr double SCALE[] = {1, 0, 1e-3, 1e-20, 1e3, 1e30, 3e38, 1e300, -1, 0.5};
constexpr double LIMIT_OF_NYQUIST[] = {0, 0.1, 0.25, 0.5, 1, 1.5, 10, -0.5, 1e6, 1e300};

template <typename T, std::size_t N>
T pick(const T (&table)[N], std::uint8_t b) {
  return table[b % N];
}

struct Input {
  zuk::Settings settings;
  std::vector<std::size_t> chunk_sizes;
  std::string_view stream;
};

Input decode(const std::uint8_t* data, std::size_t size) {
  std::uint8_t h[HEADER] = {};
  for (std::size_t i = 0; i < HEADER && i < size; ++i) h[i] = data[i];
  Input in;
  zuk::Settings& s = in.settings;
  s.calibrate = (h[0] & 1) != 0;
  s.sample_ms = pick(SAMPLE_MS, h[1]);
  const Extended longest = 1024 * zuk::ext(s.sample_ms);
  const int samples = (h[2] | (h[3] << 8)) % 1025;
  s.window_ms = zuk::to_double(zuk::ext(s.sample_ms) * (samples + zuk::ext(pick(WINDOW_FRACTION, h[3] >> 4))));
  if (s.window_ms <= 0) s.window_ms = zuk::to_double(zuk::ext(s.sample_ms) / 4);
  if (longest < s.window_ms) s.window_ms = zuk::to_double(longest);
  const int step_kind = h[5] % 8;
  if (step_kind == 0) {
    s.step_ms = zuk::to_double(zuk::ext(s.window_ms) / 2);
  } else if (step_kind < 6) {
    s.step_ms = zuk::to_double(zuk::ext(s.sample_ms) * (h[4] + 2) / 2 * pick(STEP_SAMPLES, h[5] >> 3));
  } else {
    s.step_ms = zuk::to_double(zuk::ext(s.sample_ms) * pick(ODD_STEP_SAMPLES, h[4]));
  }
  s.start_ms = pick(START_MS, h[6]);
  s.amp_factor = zuk::to_double(std::sqrt(2.0L) * pick(SCALE, h[7]));
  const Extended nyquist = 0.5L / s.sample_ms;
  s.low_khz = zuk::to_double(nyquist * pick(LIMIT_OF_NYQUIST, h[8]));
  s.high_khz = zuk::to_double(nyquist * pick(LIMIT_OF_NYQUIST, h[9]));
  if (s.high_khz == 0) s.high_khz = zuk::to_double(nyquist);
  s.sname = "fz";
  for (std::size_t i = 10; i < HEADER; i += 2) {
    in.chunk_sizes.push_back(1 + static_cast<std::size_t>(h[i] | (h[i + 1] << 8)) % CHUNK_MAX);
  }
  std::size_t stream_max = STREAM_MAX;
  const double step_samples = s.step_ms / s.sample_ms;
  const double bytes_needed = (s.window_ms / s.sample_ms + FRAMES_MAX * step_samples) * 2 + 4;
  if (step_samples > 0 && bytes_needed < static_cast<double>(STREAM_MAX)) {
    stream_max = static_cast<std::size_t>(bytes_needed);
  }
  if (size > HEADER) {
    in.stream = std::string_view(reinterpret_cast<const char*>(data) + HEADER, std::min(size - HEADER, stream_max));
  }
  return in;
}

struct Outcome {
  std::string output;
  std::optional<zuk::RuntimeError> error;
};

// With fd 0 or 1 closed, the socket or memory file made below could take
// its number; keep them open.
void keep_standard_fds_open() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0) {
      const int null = ::open("/dev/null", O_RDWR);
      if (null != fd && null >= 0) {
        ::dup2(null, fd);
        ::close(null);
      }
    }
  }
}

Outcome run_with_packets(const zuk::Settings& s, const std::vector<std::string_view>& packets) {
  int ends[2];
  FUZZ_CHECK(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0, "socketpair failed");
  const int out = ::memfd_create("zuk-frames", MFD_CLOEXEC);
  FUZZ_CHECK(out >= 0, "memfd_create failed");
  const int saved_in = ::dup(0);
  const int saved_out = ::dup(1);
  ::dup2(ends[0], 0);
  ::close(ends[0]);
  ::dup2(out, 1);

  std::thread host([fd = ends[1], &packets] {
    for (std::string_view p : packets) {
      ssize_t sent;
      do {
        sent = ::send(fd, p.data(), p.size(), MSG_EOR | MSG_NOSIGNAL);
      } while (sent < 0 && errno == EINTR);
      if (sent < 0) break;  // the run stopped reading
    }
    ::shutdown(fd, SHUT_WR);
  });
  Outcome o;
  try {
    zuk::run_by_settings(s);
  } catch (const zuk::RuntimeError& e) {
    zuk::keep_written_lines();  // as main() does
    o.error = e;
  }
  ::dup2(saved_in, 0);  // the run's end of the socket goes: a blocked send ends
  ::close(saved_in);
  host.join();
  ::close(ends[1]);
  ::dup2(saved_out, 1);
  ::close(saved_out);

  ::lseek(out, 0, SEEK_SET);
  char buffer[65536];
  for (ssize_t got; (got = ::read(out, buffer, sizeof buffer)) > 0;) o.output.append(buffer, static_cast<std::size_t>(got));
  ::close(out);
  return o;
}

std::string describe(const Input& in) {
  const zuk::Settings& s = in.settings;
  char text[512];
  std::snprintf(text, sizeof text,
                "%s run: sample_ms %.17g window_ms %.17g step_ms %.17g start_ms %.17g amp_factor %.17g "
                "low_khz %.17g high_khz %.17g; chunks %zu %zu %zu; stream of %zu bytes",
                s.calibrate ? "calibration" : "analysis", s.sample_ms, s.window_ms, s.step_ms, s.start_ms,
                s.amp_factor, s.low_khz, s.high_khz, in.chunk_sizes[0], in.chunk_sizes[1], in.chunk_sizes[2],
                in.stream.size());
  return text;
}

std::string describe(const Outcome& o) {
  std::string text = std::to_string(o.output.size()) + " bytes";
  if (o.error) {
    text += ", error " + std::to_string(o.error->code) + " at " + std::to_string(o.error->place.segment) + ":" +
            std::to_string(o.error->place.offset);
  }
  return text;
}

bool same_error(const std::optional<zuk::RuntimeError>& a, const std::optional<zuk::RuntimeError>& b) {
  if (!a || !b) return !a && !b;
  return a->code == b->code && a->place.segment == b->place.segment && a->place.offset == b->place.offset;
}

std::size_t first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  keep_standard_fds_open();
  const Input in = decode(data, size);

  std::vector<std::string_view> whole, chunked;
  for (std::size_t at = 0; at < in.stream.size(); at += WHOLE_PACKET) whole.push_back(in.stream.substr(at, WHOLE_PACKET));
  for (std::size_t at = 0, k = 0; at < in.stream.size(); ++k) {
    const std::size_t n = std::min(in.chunk_sizes[k % in.chunk_sizes.size()], in.stream.size() - at);
    chunked.push_back(in.stream.substr(at, n));
    at += n;
  }

  const Outcome a = run_with_packets(in.settings, whole);
  const Outcome b = run_with_packets(in.settings, chunked);
  const std::string why = describe(in) + "\nin 4096-byte packets: " + describe(a) + "\nin the chunks: " + describe(b);
  FUZZ_CHECK(a.output == b.output && same_error(a.error, b.error),
             why + "\nfirst difference at byte " + std::to_string(first_difference(a.output, b.output)));

  const std::string_view start = "initiate_binary_IO";
  std::string_view lines = a.output;
  if (lines.starts_with(start)) lines.remove_prefix(start.size());
  FUZZ_CHECK(lines.empty() || lines.ends_with("\r\n"), why + "\na partial line");
  if (in.settings.calibrate && !a.error && !lines.empty()) {
    std::size_t count = 0;
    for (std::size_t p = lines.find("\r\n"); p != std::string_view::npos; p = lines.find("\r\n", p + 2)) ++count;
    FUZZ_CHECK(count == 513, why + "\na calibration file of " + std::to_string(count) + " lines");
  }
  return 0;
}
