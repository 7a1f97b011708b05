/*
 * Measures chosen frames of a recording in a single zuk run. excerpt_stream derives the options
 * and settings of that run from the recording's own and cuts the samples to match them.
 * excerpt_lines then writes those samples to a WAV file in the scratch folder, hands it to run_job
 * and splits the result into one row for each requested frame. Any step that fails ends in an
 * exception rather than a shorter list.
 */
#include "tools/zuk_run/excerpt_run.h"

#include <sndfile.h>

#include <filesystem>
#include <stdexcept>

#include "tools/zuk_run/file_output.h"
#include "tools/zuk_run/host_replies.h"
#include "tools/zuk_run/zuk_job.h"
#include "tools/zuk_run/excerpt_layout.h"
#include "tools/zuk_run/analysis_options.h"

namespace zuk::zuk_run {
namespace {

// With one channel a libsndfile frame is one sample, so the sample count serves as the frame
// count. The result of sf_close is checked as well as the count written, because closing can
// itself fail while the file is being finished.
void write_excerpts(const std::string& path, int rate_hz, const std::vector<std::int16_t>& samples) {
  SF_INFO info{};
  info.samplerate = rate_hz;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
  const auto count = static_cast<sf_count_t>(samples.size());
  const sf_count_t written = sf_writef_short(file, samples.data(), count);
  const int closed = sf_close(file);
  if (written != count || closed != 0) throw std::runtime_error("cannot write " + path);
}

}  // namespace

ExcerptStream excerpt_stream(const Options& options, int rate_hz, const Settings& s,
                             const std::vector<std::uint8_t>& stream,
                             const std::vector<std::int64_t>& first_samples) {
  ExcerptStream ex;
  ex.options = options;
  ex.options.start_ms = "0";
  // The step goes out as text that reads back as the very same double. With n = 200 at 8000 Hz it
  // is 201 periods of 0.125 ms, sent as "25.125".
  ex.options.step_ms = exact_reply(excerpt_step_ms(s));
  // The excerpt file is mono, whichever channel the recording was read from.
  ex.options.channel = 1;
  ex.options.csv = false;
  const std::optional<Settings> es = settings_zuk_holds(ex.options, rate_hz);
  if (!es) throw std::runtime_error("zuk would not measure with these settings");
  ex.settings = *es;
  ex.samples = excerpt_samples(ex.settings, s, stream, first_samples);
  return ex;
}

std::vector<ResultRow> excerpt_lines(const ExcerptRequest& rq,
                                     const std::vector<std::int64_t>& first_samples, std::string& text) {
  if (first_samples.empty()) return {};
  ExcerptStream ex = excerpt_stream(*rq.options, rq.rate_hz, *rq.settings, *rq.stream, first_samples);
  Options& eo = ex.options;
  eo.label = rq.options->label ? *rq.options->label : default_label(rq.recording);
  const std::vector<std::int16_t>& samples = ex.samples;

  std::filesystem::create_directories(rq.folder);
  const std::string wav = rq.folder + "/excerpts.wav";
  write_excerpts(wav, rq.rate_hz, samples);
  const std::string run_folder = rq.folder + "/run";
  std::filesystem::create_directories(run_folder);
  const JobOutcome r = run_job(eo, rq.zuk_path, wav, run_folder);
  if (!r.ok) {
    std::string why;
    for (const std::string& m : r.messages) why += (why.empty() ? "" : "; ") + m;
    throw std::runtime_error(why);
  }
  if (rq.notes != nullptr) rq.notes->insert(rq.notes->end(), r.messages.begin(), r.messages.end());
  std::size_t bad = 0;
  text = read_whole_file(r.result_file);
  std::optional<std::vector<ResultRow>> rows = result_rows(text, &bad);
  if (!rows) throw std::runtime_error("result line " + std::to_string(bad) + " of zuk cannot be read");
  // Rows are matched to first_samples by position alone, so a differing count would leave no way
  // to tell which frame a row belongs to.
  if (rows->size() != first_samples.size()) {
    throw std::runtime_error("zuk measured " + std::to_string(rows->size()) + " of the " +
                             std::to_string(first_samples.size()) + " windows");
  }
  // The rows point into `text`, so the caller must keep that string alive and unchanged while
  // using them.
  return std::move(*rows);
}

}  // namespace zuk::zuk_run
