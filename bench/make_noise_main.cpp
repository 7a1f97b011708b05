// zuk_bench_noise: writes the benchmark recording, shaped noise at
// 22.05 kHz, mono, 16 bits, the same bytes on every run.
//
//   zuk_bench_noise FILE.wav SECONDS
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "bench/wav_file.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zuk_bench_noise FILE.wav SECONDS\n");
    return 2;
  }
  try {
    const long long samples = zuk::bench::write_noise_wav(argv[1], std::atof(argv[2]));
    std::printf("samples=%lld\n", samples);
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zuk_bench_noise: %s\n", e.what());
    return 1;
  }
}
