/*
 * Opens a recording with libsndfile and hands out one of its channels as 16-bit samples, least
 * significant byte first. The constructor settles what later calls rely on: the channel's place in
 * a frame, the sample type to read and the block buffer. read() then pulls interleaved blocks and
 * converts the chosen channel, while skip() moves on by seeking or by reading and discarding.
 * read() closes the libsndfile handle at the end or on a failure, and a null handle makes later
 * calls stop at once. read_recording drives one reader to its end and returns the whole channel.
 */
#include "measure/formats/recording.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>

namespace zuk::zuk_run {
namespace {

// libsndfile keeps the reason for a failed open in one global; opens are
// serialised so that each failure reads its own reason.
std::mutex open_mutex;

// Frames asked of libsndfile at a time.
constexpr std::size_t BLOCK_FRAMES = 8192;

// Formats whose samples are not integers: floating-point data, and the
// lossy codecs, which decode to reals that may pass full scale. Read as
// 16-bit integers, libsndfile would wrap those instead of clipping them.
bool decodes_to_reals(int format) {
  // The mask drops the container and keeps the sample encoding, so floats are recognised alike in
  // WAV and in AIFF.
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
    case SF_FORMAT_VORBIS:
    case SF_FORMAT_OPUS:
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return true;
    default:
      return false;
  }
}

// libsndfile measures a recording by what the file holds and notes in its
// log where the header promised more, as "data : 16000 (should be 4000)"
// (WAV, W64, RF64; "SSND" in AIFF). The line, when there is one.
std::optional<std::string> short_data_note(SNDFILE* sound) {
  // Zero-filled, and offered to libsndfile one byte short, so the text ends in a NUL whatever is
  // written.
  char log[8192] = {};
  sf_command(sound, SFC_GET_LOG_INFO, log, sizeof log - 1);
  std::string_view rest(log);
  while (!rest.empty()) {
    // A last line without a newline gives npos, which min turns into the length of the rest.
    const std::size_t end = std::min(rest.find('\n'), rest.size());
    std::string_view line = rest.substr(0, end);
    // On such a last line end + 1 lies past the end, and remove_prefix must not be given more than
    // there is.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const bool data_chunk = line.starts_with("data ") || line.starts_with("SSND ");
    if (data_chunk && line.find("(should be ") != std::string_view::npos) return std::string(line);
  }
  return std::nullopt;
}

// Why a file that is no regular file is not read as a recording.
std::string not_a_file(mode_t mode) {
  const char* kind = S_ISFIFO(mode)                   ? "a pipe (a FIFO)"
                     : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                     : S_ISSOCK(mode)                 ? "a socket"
                                                      : "not a regular file";
  return std::string("this is ") + kind +
         ", not a file: a recording is read more than once (for its rate, then its samples), so save it "
         "to a file first";
}

}  // namespace

std::int16_t sample_of_real(double x) {
  // NaN has to go first: it fails both comparisons below, and casting it to an integer is
  // undefined.
  if (std::isnan(x)) return 0;
  // In the default rounding mode halves go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
  const double scaled = std::nearbyint(x * 32768.0);
  // Clipping comes before the cast, which is undefined out of range. +1.0 scales to 32768 and
  // becomes 32767, -1.0 gives -32768 exactly, and the infinities are caught here too.
  if (scaled >= 32767.0) return 32767;
  if (scaled <= -32768.0) return -32768;
  return static_cast<std::int16_t>(scaled);
}

namespace {

// Writes byte by byte, so the order does not depend on the machine: -2 is 0xFFFE and is stored as
// FE FF.
void put_sample(std::uint8_t* at, std::int16_t sample) {
  const auto word = static_cast<std::uint16_t>(sample);
  at[0] = static_cast<std::uint8_t>(word & 0xFFu);
  at[1] = static_cast<std::uint8_t>(word >> 8);
}

}  // namespace

// The libsndfile side of a reader, defined here so that the header needs no sndfile.h. `sound` is
// null before the open and again once read() has closed it.
struct RecordingReader::File {
  SNDFILE* sound = nullptr;
  SF_INFO info{};
  std::size_t pick = 0;  // the channel's place in an interleaved frame
  bool real = false;     // floating-point data, read as doubles
  // Only one of the two buffers gets a size, chosen by `real`; it holds one block of interleaved
  // frames.
  std::vector<short> shorts;
  std::vector<double> reals;

  // Also runs when the constructor throws after the open, since file_ is complete by then.
  ~File() {
    if (sound != nullptr) sf_close(sound);
  }
};

RecordingReader::RecordingReader(const std::string& path, int channel, RecordingFile kind)
    : file_(std::make_unique<File>()) {
  const bool regular_only = kind == RecordingFile::regular;
  // O_NONBLOCK lets the open of a FIFO without a writer return at once, so that the check of the
  // file's type below can refuse it.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (regular_only ? O_NONBLOCK : 0));
  if (fd < 0) {
    throw RecordingError(std::string("cannot open the recording: ") + std::strerror(errno));
  }
  struct stat st {};
  // Opening a folder read-only succeeds, so it has to be told apart here.
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    throw RecordingError("this is a folder, not a recording");
  }
  if (regular_only && !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw RecordingError(not_a_file(st.st_mode));
  }
  // Not waiting was needed for the open alone; the other status flags are kept.
  if (regular_only) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  SF_INFO& info = file_->info;
  {
    const std::lock_guard lock(open_mutex);
    // SF_TRUE hands the descriptor to libsndfile, so from here on no path may close fd itself.
    file_->sound = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // closes fd on failure too
    if (file_->sound == nullptr) {
      // The message is built while the lock is held, before another open can replace the global
      // reason.
      throw RecordingError(std::string("not a recording that libsndfile can read: ") +
                           sf_strerror(nullptr));
    }
  }
  if (info.samplerate <= 0) {
    throw RecordingError("the recording gives no sampling rate");
  }
  // Refusing 0 here also keeps the subtraction below from wrapping round to a huge unsigned place.
  if (channel < 1 || channel > info.channels) {
    throw RecordingError("the recording has " + std::to_string(info.channels) +
                         (info.channels == 1 ? " channel" : " channels") + "; there is no channel " +
                         std::to_string(channel));
  }
  file_->pick = static_cast<std::size_t>(channel - 1);
  file_->real = decodes_to_reals(info.format);
  // Fetched now because the log goes with the handle, which read() closes at the end.
  short_data_ = short_data_note(file_->sound);
  // A block holds every channel: 8192 stereo frames are 16384 values.
  const std::size_t values = BLOCK_FRAMES * static_cast<std::size_t>(info.channels);
  if (file_->real) {
    file_->reals.resize(values);
  } else {
    file_->shorts.resize(values);
  }
}

// Defaulted here, where File is complete, as unique_ptr needs to delete it.
RecordingReader::~RecordingReader() = default;

int RecordingReader::rate_hz() const { return file_->info.samplerate; }

int RecordingReader::channels() const { return file_->info.channels; }

std::int64_t RecordingReader::announced_frames() const {
  const sf_count_t frames = file_->info.frames;
  // SF_COUNT_MAX counts as unknown too, so callers have a single value, 0, to test for.
  return frames > 0 && frames < SF_COUNT_MAX ? frames : 0;
}

std::size_t RecordingReader::read(std::span<std::uint8_t> bytes) {
  File& f = *file_;
  if (error_ || f.sound == nullptr) return 0;
  const auto width = static_cast<std::size_t>(f.info.channels);
  std::size_t filled = 0;
  // An odd last byte is left untouched: 5 bytes take 2 samples.
  while (bytes.size() - filled >= 2) {
    const std::size_t want = std::min(BLOCK_FRAMES, (bytes.size() - filled) / 2);
    const auto ask = static_cast<sf_count_t>(want);
    const sf_count_t got = f.real ? sf_readf_double(f.sound, f.reals.data(), ask)
                                  : sf_readf_short(f.sound, f.shorts.data(), ask);
    if (got <= 0) {
      // The error has to be asked for before the close, while the handle still exists.
      if (sf_error(f.sound) != SF_ERR_NO_ERROR) {
        error_ = std::string("cannot read the samples: ") + sf_strerror(f.sound);
      }
      sf_close(f.sound);
      f.sound = nullptr;
      // Samples converted earlier in this call are still returned, so a caller learns of a failure
      // by checking error() once read() gives 0.
      break;
    }
    const auto count = static_cast<std::size_t>(got);
    std::uint8_t* out = bytes.data() + filled;
    if (f.real) {
      for (std::size_t i = 0; i < count; ++i) {
        // In a stereo file with channel 2 chosen, sample 3 lies at 3 * 2 + 1 = 7.
        const double x = f.reals[i * width + f.pick];
        // Counted before the conversion, which leaves no trace of either in the 16-bit sample.
        if (std::isnan(x)) ++nan_samples_;
        if (std::isinf(x)) ++infinite_samples_;
        put_sample(out + 2 * i, sample_of_real(x));
      }
    } else if (width == 1 && std::endian::native == std::endian::little) {
      std::memcpy(out, f.shorts.data(), 2 * count);  // already the stream's byte order
    } else {
      for (std::size_t i = 0; i < count; ++i) {
        put_sample(out + 2 * i, static_cast<std::int16_t>(f.shorts[i * width + f.pick]));
      }
    }
    filled += 2 * count;
    frames_read_ += got;
    if (count < want) {  // a short read: look again at the next call
      break;
    }
  }
  return filled;
}

bool RecordingReader::lossy() const {
  const int subtype = file_->info.format & SF_FORMAT_SUBMASK;
  return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_MPEG_LAYER_I ||
         subtype == SF_FORMAT_MPEG_LAYER_II || subtype == SF_FORMAT_MPEG_LAYER_III;
}

bool RecordingReader::exact_length() const {
  // All four conditions matter: a lossy, cut, unannounced or unseekable recording cannot promise
  // both the count and the landing place of a seek.
  return !lossy() && !short_data_ && announced_frames() > 0 && file_->info.seekable != 0;
}

bool RecordingReader::skip(std::int64_t samples) {
  File& f = *file_;
  if (error_ || f.sound == nullptr) return false;
  if (f.info.seekable != 0) {
    // The target is absolute. frames_read_ therefore has to stay the position in the file, and it
    // counts frames passed over as well as those read.
    const sf_count_t at = sf_seek(f.sound, static_cast<sf_count_t>(frames_read_ + samples), SEEK_SET);
    if (at < 0) return false;
    frames_read_ = at;
    return true;
  }
  // Without seeking, the samples are read and thrown away; read() advances frames_read_ itself and
  // also counts any NaN or infinite samples it meets.
  std::vector<std::uint8_t> scrap(2 * BLOCK_FRAMES);
  while (samples > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::int64_t>(samples, BLOCK_FRAMES));
    const std::size_t got = read(std::span(scrap).first(2 * want));
    if (got == 0) return false;
    samples -= static_cast<std::int64_t>(got / 2);
  }
  return true;
}

Recording read_recording(const std::string& path, int channel, RecordingFile kind) {
  RecordingReader reader(path, channel, kind);
  Recording out;
  out.rate_hz = reader.rate_hz();
  out.channels = reader.channels();
  // The announced length only sets the first size. With an unknown length the buffer starts at
  // 4096 samples, or 8192 bytes.
  const std::int64_t expected = std::max<std::int64_t>(reader.announced_frames(), 4096);
  out.stream.resize(static_cast<std::size_t>(expected) * 2);
  std::size_t filled = 0;
  for (;;) {
    // Doubling keeps room for at least one block, so the span given to read() is never empty and a
    // 0 from it can only mean the end or a failure.
    if (out.stream.size() - filled < 2 * BLOCK_FRAMES) out.stream.resize(out.stream.size() * 2);
    const std::size_t got = reader.read(std::span(out.stream).subspan(filled));
    if (got == 0) break;
    filled += got;
  }
  // Checked before anything is returned, so a failure halfway gives no partial recording.
  if (reader.error()) throw RecordingError(*reader.error());
  out.stream.resize(filled);
  out.frames = reader.frames_read();
  return out;
}

}  // namespace zuk::zuk_run
