// zuk's result lines for frames at chosen places of a recording, from one
// zuk run on a stream of their excerpts (excerpt_layout.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/settings.h"
#include "tools/zuk_run/result_csv.h"
#include "tools/zuk_run/zuk_run_options.h"

namespace zuk::zuk_run {

// The excerpts of the frames starting at `first_samples` (each must fit the
// recording with the sample before it), laid out as zuk is to be streamed
// them, and the settings zuk then holds: the recording's, with a start of 0
// and a step of n + 1 sample periods.
struct ExcerptStream {
  Options options;  // what zuk-run tells zuk for the stream
  Settings settings;
  std::vector<std::int16_t> samples;
};
ExcerptStream excerpt_stream(const Options& options, int rate_hz, const Settings& recording_settings,
                             const std::vector<std::uint8_t>& stream,
                             const std::vector<std::int64_t>& first_samples);

struct ExcerptRequest {
  const Options* options = nullptr;
  const Settings* settings = nullptr;  // the recording's, as zuk holds them
  int rate_hz = 0;
  const std::vector<std::uint8_t>* stream = nullptr;  // the recording, 2 bytes a sample
  std::string recording;  // for the label
  std::string zuk_path;
  std::string folder;  // a fresh scratch folder
  std::vector<std::string>* notes = nullptr;  // zuk-run's notes on the run go here
};

// The lines (split) zuk writes for frames starting at `first_samples`, in
// that order; each frame must fit the recording with the sample before it.
// The rows are views into `text`, which gets zuk's result. Throws
// std::runtime_error with zuk's own complaint when the run fails.
std::vector<ResultRow> excerpt_lines(const ExcerptRequest& request,
                                     const std::vector<std::int64_t>& first_samples, std::string& text);

}  // namespace zuk::zuk_run
