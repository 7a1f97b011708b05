// zuk_bench_floor: the floor of the benchmark, zuk's per-frame maths as a
// plain, inexact kernel in single precision on FFTW: what the same
// pipeline costs when no printed digit has to be trusted.
//
// The pipeline and the frame grid are the numpy peer's (peer_numpy.py):
// first difference scaled by sqrt(2) * scale, level in dB from the raw
// samples, a gate at -80 dB, a Hamming window sampled at half-sample
// offsets, the 1024-point power spectrum minus a calibration spectrum
// (zeros here, as in the benchmark), and centroid, standard deviation,
// skewness and excess kurtosis on a kHz axis and on a Bark axis (bins
// 1..511), in zuk's passes over the bins: the weights' sum, the centroid,
// then the central moments. Singles throughout, no check of any kind.
//
// Prints one JSON line: the frame counts, the seconds of reading the
// recording into memory, of FFTW's planning (FFTW_MEASURE, no stored
// wisdom), of the frame loop (the per-frame maths) and, with --text FILE,
// of formatting and writing zuk-like text lines of the results afterwards.
//
//   zuk_bench_floor RECORDING.wav [--window 20] [--step 10] [--text FILE]
#include <fftw3.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "bench/wav_file.h"

namespace {

constexpr int FFT_SIZE = 1024;
constexpr int BINS = FFT_SIZE / 2 + 1;
constexpr float LEVEL_GATE_DB = -80.0f;
constexpr float LEVEL_FLOOR_DB = -99.99f;

struct Options {
  std::string recording;
  double window_ms = 20, step_ms = 10;
  std::string text;
};

Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if ((a == "--window" || a == "--step" || a == "--text") && i + 1 < argc) {
      const char* v = argv[++i];
      if (a == "--window") o.window_ms = std::atof(v);
      if (a == "--step") o.step_ms = std::atof(v);
      if (a == "--text") o.text = v;
    } else if (o.recording.empty() && a.rfind("--", 0) != 0) {
      o.recording = a;
    } else {
      throw std::runtime_error("usage: zuk_bench_floor RECORDING.wav [--window MS] [--step MS] [--text FILE]");
    }
  }
  if (o.recording.empty()) throw std::runtime_error("no recording given");
  return o;
}

struct Moments {
  float centroid = 0, sd = 0, skewness = 0, kurtosis = 0;
};

// The moments of the weights v[0..count) at axis values x[0..count).
Moments moments(const float* v, const float* x, int count) {
  float sum = 0;
#pragma omp simd reduction(+ : sum)
  for (int i = 0; i < count; ++i) sum += v[i];
  Moments m;
  if (sum == 0) return m;
  const float inverse = 1.0f / sum;
  float m1 = 0;
#pragma omp simd reduction(+ : m1)
  for (int i = 0; i < count; ++i) m1 += v[i] * x[i];
  m1 *= inverse;
  float m2 = 0, m3 = 0, m4 = 0;
#pragma omp simd reduction(+ : m2, m3, m4)
  for (int i = 0; i < count; ++i) {
    const float d = x[i] - m1;
    const float d2 = d * d;
    m2 += v[i] * d2;
    m3 += v[i] * d2 * d;
    m4 += v[i] * d2 * d2;
  }
  m2 *= inverse;
  m3 *= inverse;
  m4 *= inverse;
  m.centroid = m1;
  if (m2 > 0) {
    m.sd = std::sqrt(m2);
    m.skewness = m3 / (m.sd * m.sd * m.sd);
    m.kurtosis = m4 / (m2 * m2) - 3;
  }
  return m;
}

struct FrameResult {
  long long grid = 0;
  bool loud = false;
  float level = 0;
  Moments khz, bark;
};

}  // namespace

int main(int argc, char** argv) {
  try {
    const Options o = parse(argc, argv);
    const auto read_began = std::chrono::steady_clock::now();
    const zuk::bench::WavData wav = zuk::bench::read_mono_wav(o.recording);
    const auto total = static_cast<std::int64_t>(wav.bytes.size() / 2);
    std::vector<std::int16_t> x(static_cast<std::size_t>(total));
    static_assert(std::endian::native == std::endian::little, "the WAV's byte order is the machine's");
    std::memcpy(x.data(), wav.bytes.data(), 2 * x.size());
    const double sample_ms = 1000.0 / wav.rate_hz;
    const int n = std::min(static_cast<int>(std::lrint(o.window_ms / sample_ms)), FFT_SIZE);
    const float amp = static_cast<float>(std::sqrt(2.0));

    // Tables, once.
    std::vector<float> weights(static_cast<std::size_t>(n));  // amp * window, the window scaled as the peer's
    for (int t = 0; t < n; ++t) {
      weights[t] = static_cast<float>(amp * (0.54 - 0.46 * std::cos(2 * M_PI * (t + 0.5) / n)) / (0.54 * n));
    }
    float khz[BINS], bark[BINS], bark_step[BINS], cal[BINS];
    for (int k = 0; k < BINS; ++k) {
      double f = k * 0.5 / (FFT_SIZE / 2 * sample_ms);
      f = f < 0.15 ? 0.15 : f < 0.2 ? 0.8 * f + 0.03 : f < 0.25 ? 1.2 * f - 0.05 : f;
      khz[k] = static_cast<float>(f);
      bark[k] = static_cast<float>(13 * std::atan(0.76 * f) + 3.5 * std::atan((f / 7.5) * (f / 7.5)));
      bark_step[k] = k == 0 ? 0.0f : bark[k] - bark[k - 1];
      cal[k] = 0;
    }
    const int lo = 1, hi = FFT_SIZE / 2 - 1, count = hi - lo + 1;

    const auto plan_began = std::chrono::steady_clock::now();
    float* in = fftwf_alloc_real(FFT_SIZE);
    fftwf_complex* out = fftwf_alloc_complex(BINS);
    const fftwf_plan plan = fftwf_plan_dft_r2c_1d(FFT_SIZE, in, out, FFTW_MEASURE);
    std::memset(in, 0, sizeof(float) * FFT_SIZE);

    // The peer's grid: frame k's middle sample nearest to k * step_ms.
    std::vector<FrameResult> results;
    const double duration_ms = static_cast<double>(total) * sample_ms;
    results.reserve(static_cast<std::size_t>(duration_ms / o.step_ms) + 2);
    float power[BINS], bark_power[BINS];
    const auto began = std::chrono::steady_clock::now();
    const auto last_k = static_cast<long long>(duration_ms / o.step_ms) + 1;
    for (long long k = 0; k <= last_k; ++k) {
      const auto start = static_cast<std::int64_t>(std::floor(static_cast<double>(k) * o.step_ms / sample_ms + 0.5)) + 1 - n / 2;
      if (start < 1 || start + n > total) continue;
      const std::int16_t* s = x.data() + start;
      FrameResult r;
      r.grid = k;
      std::int64_t energy = 0;
#pragma omp simd reduction(+ : energy)
      for (int i = 0; i < n; ++i) energy += std::int32_t{s[i]} * s[i];
      r.level = energy > 0 ? 10.0f * std::log10(amp * amp * static_cast<float>(energy) / static_cast<float>(n)) : LEVEL_FLOOR_DB;
      r.loud = r.level > LEVEL_GATE_DB;
      if (r.loud) {
#pragma omp simd
        for (int i = 0; i < n; ++i) in[i] = static_cast<float>(s[i] - s[i - 1]) * weights[i];
        fftwf_execute(plan);  // the tail of `in` stays zero: out of place, FFTW keeps a 1-D real input
#pragma omp simd
        for (int b = lo; b <= hi; ++b) {
          power[b] = out[b][0] * out[b][0] + out[b][1] * out[b][1] - cal[b];
          bark_power[b] = power[b] * bark_step[b];
        }
        r.khz = moments(power + lo, khz + lo, count);
        r.bark = moments(bark_power + lo, bark + lo, count);
      }
      results.push_back(r);
    }
    const auto ended = std::chrono::steady_clock::now();

    double text_s = 0;
    if (!o.text.empty()) {
      const auto text_began = std::chrono::steady_clock::now();
      std::FILE* f = std::fopen(o.text.c_str(), "wb");
      if (f == nullptr) throw std::runtime_error("cannot create " + o.text);
      char line[256];
      for (const FrameResult& r : results) {
        const double time_ms = static_cast<double>(r.grid) * o.step_ms;
        int used = 0;
        if (r.loud) {
          used = std::snprintf(line, sizeof line, "%.0f\t%.1f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f\t%.3f t=%.0f floor\r\n",
                               time_ms, r.level, r.khz.centroid, r.khz.sd, r.khz.skewness, r.khz.kurtosis,
                               r.bark.centroid, r.bark.sd, r.bark.skewness, r.bark.kurtosis, time_ms);
        } else {
          used = std::snprintf(line, sizeof line,
                               "%.0f\t0.000\t0.000\t0.000\t0.000\t0.000\t0.000\t0.000\t0.000 t=%.0f floor\r\n", time_ms,
                               time_ms);
        }
        std::fwrite(line, 1, static_cast<std::size_t>(used), f);
      }
      if (std::fclose(f) != 0) throw std::runtime_error("cannot write " + o.text);
      text_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - text_began).count();
    }

    long long loud = 0;
    for (const FrameResult& r : results) loud += r.loud ? 1 : 0;
    fftwf_destroy_plan(plan);
    fftwf_free(out);
    fftwf_free(in);
    const auto seconds = [](auto from, auto to) { return std::chrono::duration<double>(to - from).count(); };
    std::printf(
        "{\"frames\": %zu, \"loud\": %lld, \"window_samples\": %d, \"seconds_read\": %.6f, \"seconds_plan\": %.6f, "
        "\"seconds_inside\": %.6f, \"seconds_text\": %.6f}\n",
        results.size(), loud, n, seconds(read_began, plan_began), seconds(plan_began, began), seconds(began, ended),
        text_s);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zuk_bench_floor: %s\n", e.what());
    return 1;
  }
}
