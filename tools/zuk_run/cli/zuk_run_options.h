// zuk-run's command line.
#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "measure/measure_selection.h"
#include "tools/zuk_run/corpus/shard.h"

namespace zuk::zuk_run {

struct Options {
  std::vector<std::string> recordings;
  std::string zuk_path;  // empty: beside zuk-run

  int channel = 1;
  std::string start_ms = "0";  // reply texts, checked to be numbers zuk reads
  std::string scale = "1";
  std::optional<std::string> label;  // none: each recording's file name stem
  std::optional<std::string> window_answer;

  // zuk's switches; the texts go out as they were given.
  std::optional<std::string> window_ms;  // /W:
  std::optional<std::string> step_ms;    // /T:
  std::optional<std::string> low_khz;    // /I:
  std::optional<std::string> high_khz;   // /F:
  std::optional<std::string> calibrate;  // /C and the calibration file to write
  std::optional<std::string> cal;        // the calibration file to subtract
  bool force_cal = false;                // use --cal even when its settings differ

  // Beyond the host's analysis: with any of these at other than the host's
  // values zuk-run measures in-process, with zuk's own arithmetic.
  std::optional<int> fft_size;     // --fft 1024|2048|4096; none: 1024, or what --window needs
  double preemphasis = 1;          // y[t] = x[t] - preemphasis * x[t - 1]; 1 is the first difference
  std::optional<double> gate_dbfs;  // the gate in dB re full scale (scale is then 2^-15)
  bool cal_floor = false;          // negative powers after --cal become 0 before the moments
  bool in_process = false;         // measure in-process also at the host's settings

  // --measures beyond the moments, --bands and --slope-band; with any,
  // whole recordings are measured in-process too.
  measure::MeasureSelection measures;
  bool bands_given = false, slope_band_given = false;
  // --spectrum of points and averages: 0, the Hamming window; K sine tapers.
  int spectrum_tapers = 0;

  std::optional<std::string> output;   // -o; none or "-": standard output
  std::optional<std::string> out_dir;  // one result file per recording
  bool csv = false;

  // Segments: what to measure in each recording, and how.
  std::optional<std::string> textgrid;  // a TextGrid file, or "auto": NAME.TextGrid beside NAME.wav
  std::optional<std::string> tier;      // none: the first interval tier
  std::optional<std::string> match;     // regex for whole labels; none: every non-empty label
  std::optional<std::string> segments;  // CSV of recording,start,end,label
  std::vector<std::string> ranges;      // START:END in seconds
  std::string measure = "frames";       // frames, points or average
  std::optional<std::string> portion;   // START:END as proportions of each segment
  std::optional<std::string> at;        // proportions for --measure points
  int windows = 6;                      // for --measure average
  std::optional<std::string> summary;   // CSV, one row per segment
  std::optional<std::string> plot;      // PNG, SVG or PDF

  // Many recordings.
  std::optional<std::string> manifest;  // recordings listed in a file
  std::optional<Shard> shard;           // measure only this share of them
  bool resume = false;                  // skip results already complete
  bool merge = false;                   // join the results in out_dir
  bool keep_going = false;              // set bad entries aside, measure the rest

  unsigned jobs = 0;       // 0: one per core
  // --split: each recording measured in at most this many pieces at once
  // where the split is exact; with split_auto, as many as the processors
  // (or -j) give each recording.
  int split_pieces = 1;
  bool split_auto = false;
  int timeout_s = 0;       // 0: by the recording's length
  bool verbose = false;
  bool help = false;
  bool version = false;
};

// A command line that cannot be used; what() says why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Parses argv[1..]; throws UsageError (an unknown option with the nearest
// known one). With --help or --version nothing else is checked.
Options parse_options(const std::vector<std::string>& args);

// The text of --help; its option lines come from option_table.h.
std::string help_text();

}  // namespace zuk::zuk_run
