/*
 * Loads one channel of an audio file through libsndfile and packs it as little-endian 16-bit
 * bytes. Opening the file fills an SF_INFO, whose rate and channel count are checked before
 * samples are read. Its format then decides whether samples arrive as doubles, scaled here, or as
 * shorts. Both ways share one block loop that appends to the result.
 */
#include "tools/recording.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

namespace zuk::run {
namespace {

// libsndfile keeps the reason for a failed open in one global; opens are
// serialised so that each failure reads its own reason.
std::mutex open_mutex;

class SoundFile {
 public:
  SoundFile(const std::string& path, SF_INFO& info) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      throw RecordingError(std::string("cannot open the recording: ") + std::strerror(errno));
    }
    struct stat st {};
    // Opening a folder read-only succeeds, so it must be caught here to get its own message.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ::close(fd);
      throw RecordingError("this is a folder, not a recording");
    }
    const std::lock_guard lock(open_mutex);
    file_ = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // closes fd on failure too
    if (file_ == nullptr) {
      throw RecordingError(std::string("not a recording that libsndfile can read: ") +
                           sf_strerror(nullptr));
    }
  }
  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;
  // Runs only after a constructor that did not throw, so file_ is not null here.
  ~SoundFile() { sf_close(file_); }
  SNDFILE* get() const { return file_; }

 private:
  SNDFILE* file_ = nullptr;
};

bool is_floating_point(int format) {
  const int sub = format & SF_FORMAT_SUBMASK;
  return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

// For example 0.5 gives 16384, while 1.0 gives 32768 and is clipped to 32767. NaN must go first:
// it fails both comparisons and would reach the cast, which is undefined for it.
std::int16_t sample_of_real(double x) {
  if (std::isnan(x)) return 0;
  const double scaled = std::nearbyint(x * 32768.0);
  if (scaled >= 32767.0) return 32767;
  if (scaled <= -32768.0) return -32768;
  return static_cast<std::int16_t>(scaled);
}

// Going through the unsigned word keeps the bit pattern: -2 is 0xFFFE and is stored as FE, FF.
void put_sample(std::vector<std::uint8_t>& stream, std::int16_t sample) {
  const auto word = static_cast<std::uint16_t>(sample);
  stream.push_back(static_cast<std::uint8_t>(word & 0xFFu));
  stream.push_back(static_cast<std::uint8_t>(word >> 8));
}

// Reads blocks of interleaved frames of type T and keeps one channel.
template <typename T, typename Read, typename Convert>
void read_channel(SNDFILE* file, const SF_INFO& info, int channel, Recording& out, Read read,
                  Convert convert) {
  constexpr sf_count_t BLOCK_FRAMES = 8192;
  const auto width = static_cast<std::size_t>(info.channels);
  std::vector<T> block(static_cast<std::size_t>(BLOCK_FRAMES) * width);
  const auto pick = static_cast<std::size_t>(channel - 1);
  for (;;) {
    // The count is in frames, not single values: with two channels and pick 1, frame 3 is at 3 * 2
    // + 1 = 7.
    const sf_count_t got = read(file, block.data(), BLOCK_FRAMES);
    if (got <= 0) break;
    for (std::size_t i = 0; i < static_cast<std::size_t>(got); ++i) {
      put_sample(out.stream, convert(block[i * width + pick]));
    }
    out.frames += got;
  }
  // A count of zero ends the loop both at the end of the data and on a read error; only this check
  // tells them apart.
  if (sf_error(file) != SF_ERR_NO_ERROR) {
    throw RecordingError(std::string("cannot read the samples: ") + sf_strerror(file));
  }
}

}  // namespace

Recording read_recording(const std::string& path, int channel) {
  SF_INFO info{};
  const SoundFile file(path, info);
  if (info.samplerate <= 0) {
    throw RecordingError("the recording gives no sampling rate");
  }
  // read_channel relies on this range: it turns channel - 1 into an unsigned index, so channel 0
  // would wrap to a huge one.
  if (channel < 1 || channel > info.channels) {
    throw RecordingError("the recording has " + std::to_string(info.channels) +
                         (info.channels == 1 ? " channel" : " channels") + "; there is no channel " +
                         std::to_string(channel));
  }
  Recording out;
  out.rate_hz = info.samplerate;
  out.channels = info.channels;
  if (info.frames > 0) out.stream.reserve(static_cast<std::size_t>(info.frames) * 2);
  if (is_floating_point(info.format)) {
    read_channel<double>(file.get(), info, channel, out, sf_readf_double, sample_of_real);
  } else {
    read_channel<short>(file.get(), info, channel, out, sf_readf_short,
                        [](short s) { return static_cast<std::int16_t>(s); });
  }
  return out;
}

}  // namespace zuk::run
