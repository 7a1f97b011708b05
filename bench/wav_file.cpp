/*
 * Writes shaped noise to a mono 16-bit PCM WAV file and loads such files back into memory. Both
 * directions go through the byte helpers, which put the least significant byte first whatever the
 * machine's own order. The writer works out the sizes before it opens the file, so the header goes
 * out once and the samples follow in blocks. The reader holds the whole file and walks its chunks
 * up to the first data chunk, which must come after the format chunk.
 */
#include "bench/wav_file.h"

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>

#include "bench/shaped_noise.h"

namespace zuk::bench {
namespace {

void put_u32(char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFFu);
}
void put_u16(char* at, std::uint16_t v) {
  at[0] = static_cast<char>(v & 0xFFu);
  at[1] = static_cast<char>(v >> 8);
}
std::uint32_t get_u32(const unsigned char* at) {
  // Widened before shifting: a top byte of 0x80 or more would not fit a signed int after << 24.
  return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
         static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}
std::uint16_t get_u16(const unsigned char* at) {
  return static_cast<std::uint16_t>(at[0] | at[1] << 8);
}

}  // namespace

std::int64_t write_noise_wav(const std::string& path, double seconds) {
  const auto total = static_cast<std::int64_t>(std::llround(seconds * NOISE_RATE_HZ));
  const std::uint64_t data_bytes = static_cast<std::uint64_t>(total) * 2;
  // The RIFF size field holds 36 + data_bytes in 32 bits, which caps a recording at about 27
  // hours. Checked before the file is opened, so a refused length leaves an existing file
  // untouched.
  if (total < 0 || data_bytes > 0xFFFF'FFFFull - 36) throw WavError("recording too long for a WAV file");

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw WavError("cannot create " + path);
  std::array<char, 44> header{};
  std::memcpy(header.data(), "RIFF", 4);
  // The RIFF size leaves out the first 8 of the 44 header bytes. For 10 s: 220500 samples, 441000
  // data bytes, 441036 here.
  put_u32(header.data() + 4, static_cast<std::uint32_t>(36 + data_bytes));
  std::memcpy(header.data() + 8, "WAVEfmt ", 8);
  put_u32(header.data() + 16, 16);
  put_u16(header.data() + 20, 1);  // PCM
  put_u16(header.data() + 22, 1);  // mono
  put_u32(header.data() + 24, NOISE_RATE_HZ);
  put_u32(header.data() + 28, NOISE_RATE_HZ * 2);
  put_u16(header.data() + 32, 2);
  put_u16(header.data() + 34, 16);
  std::memcpy(header.data() + 36, "data", 4);
  put_u32(header.data() + 40, static_cast<std::uint32_t>(data_bytes));
  out.write(header.data(), header.size());

  ShapedNoise noise;
  std::array<std::int16_t, 32768> samples{};
  std::array<char, 2 * 32768> bytes{};
  for (std::int64_t done = 0; done < total;) {
    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(total - done, samples.size()));
    noise.fill(std::span(samples.data(), count));
    // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FE FF.
    for (std::size_t i = 0; i < count; ++i) put_u16(bytes.data() + 2 * i, static_cast<std::uint16_t>(samples[i]));
    out.write(bytes.data(), static_cast<std::streamsize>(2 * count));
    done += static_cast<std::int64_t>(count);
  }
  out.close();
  // Stream errors stick, so this one test after the closing flush also covers the header and block
  // writes above.
  if (!out) throw WavError("cannot write " + path);
  return total;
}

WavData read_mono_wav(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw WavError("cannot open " + path);
  // One read of the whole file (byte-wise iterators take a tenth of a
  // second for the 10-minute recording).
  in.seekg(0, std::ios::end);
  const std::streamoff length = in.tellg();
  in.seekg(0, std::ios::beg);
  if (!in || length < 0) throw WavError("cannot read " + path);
  std::vector<unsigned char> file(static_cast<std::size_t>(length));
  if (!in.read(reinterpret_cast<char*>(file.data()), static_cast<std::streamsize>(length))) {
    throw WavError("cannot read " + path);
  }
  if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0) {
    throw WavError(path + " is not a WAV file");
  }
  WavData wav;
  bool have_format = false;
  for (std::size_t at = 12; at + 8 <= file.size();) {
    const unsigned char* chunk = file.data() + at;
    const std::size_t size = get_u32(chunk + 4);
    const std::size_t body = at + 8;
    // The loop condition keeps body within the file, so this subtraction cannot wrap.
    if (size > file.size() - body) throw WavError(path + ": chunk runs past the end of the file");
    // A format chunk shorter than 16 bytes is skipped like an unknown one; the data chunk then
    // fails as coming before the format.
    if (std::memcmp(chunk, "fmt ", 4) == 0 && size >= 16) {
      const unsigned char* fmt = file.data() + body;
      if (get_u16(fmt) != 1 || get_u16(fmt + 14) != 16) throw WavError(path + ": not 16-bit PCM");
      wav.channels = get_u16(fmt + 2);
      wav.rate_hz = static_cast<int>(get_u32(fmt + 4));
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_format) throw WavError(path + ": data before format");
      if (wav.channels != 1) throw WavError(path + ": not mono");
      wav.bytes.assign(file.begin() + static_cast<std::ptrdiff_t>(body),
                       file.begin() + static_cast<std::ptrdiff_t>(body + size));
      return wav;
    }
    // Chunks start at even offsets: a body of 5 bytes is followed by one pad byte that its size
    // does not count.
    at = body + size + (size & 1u);
  }
  throw WavError(path + ": no data chunk");
}

}  // namespace zuk::bench
