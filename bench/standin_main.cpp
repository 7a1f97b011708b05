// zuk_bench_standin: one zuk run on a WAV recording through the stand-in
// host (tools/standin/standin_host.h), the way the tests and zuk-run drive zuk:
// the whole recording is held and streamed in 64 KiB writes.
//
//   zuk_bench_standin --wav FILE --out RESULT [--timeout S] -- COMMAND...
//
// COMMAND runs zuk with its switches (possibly behind /usr/bin/time); zuk
// writes its result lines to RESULT. Prints key=value lines: samples,
// frames (lines in RESULT), wall_s (start of zuk to its end), exit_status,
// timed_out, error.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/bench_replies.h"
#include "bench/driver_args.h"
#include "bench/wav_file.h"
#include "tools/standin/standin_host.h"

int main(int argc, char** argv) {
  using namespace zuk::bench;
  namespace standin = zuk::standin;
  try {
    const DriverArgs args = parse_driver_args(argc, argv);
    WavData wav = read_mono_wav(args.need("wav"));
    if (wav.rate_hz != 22050) throw WavError("the recording is not at 22050 Hz");

    standin::HostScript script;
    script.zuk_path = args.command.front();
    script.args.assign(args.command.begin() + 1, args.command.end());
    script.sample_ms = SAMPLE_MS_REPLY;
    script.start_ms = START_MS_REPLY;
    script.scale = SCALE_REPLY;
    script.fname = args.need("out");
    script.sname = SNAME_REPLY;
    const std::size_t samples = wav.bytes.size() / 2;
    script.stream = std::move(wav.bytes);
    script.timeout_ms = static_cast<int>(1000 * args.number("timeout", 600));

    const auto start = std::chrono::steady_clock::now();
    const standin::HostResult result = standin::run_host(script);
    const double wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::ifstream lines(script.fname, std::ios::binary);
    const auto frames = std::count(std::istreambuf_iterator<char>(lines), std::istreambuf_iterator<char>(), '\n');
    std::string error = result.error_report;
    for (const std::string& m : result.messages) {
      if (m.starts_with("alert_") || m.starts_with("DOUBLE:")) error += m + ";";
    }
    std::printf("samples=%zu\nframes=%lld\nwall_s=%.6f\nexit_status=%d\ntimed_out=%d\nerror=%s\n", samples,
                static_cast<long long>(frames), wall_s, result.exit_status, result.timed_out ? 1 : 0, error.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zuk_bench_standin: %s\n", e.what());
    return 2;
  }
}
