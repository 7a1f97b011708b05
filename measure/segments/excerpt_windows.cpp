/*
 * Measures batches of windows by running the analysis over their excerpts, in one run or in
 * several threads, and averages the spectra of segments of windows. A sink gathers what a run says
 * of each window; with a multitaper the loud windows' moments, measures and lines are then made
 * again from its spectra. rows() keeps the batch's samples, values and sums, and the calls that
 * take a window number read from them, so they speak of the last batch. expect_averages() comes
 * before rows() and average() after it: the sums are then made along with the rows, and average()
 * need not go over the windows again.
 */
#include "measure/segments/excerpt_windows.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <span>
#include <stdexcept>
#include <thread>
#include <utility>

#include "core/precision.h"
#include "core/runtime_error.h"
#include "runs/analysis_sink.h"
#include "runs/pieces.h"
#include "runs/result_line.h"
#include "spectrum/cal_negative.h"
#include "signal/sample_source.h"
#include "measure/segments/excerpt_layout.h"

namespace zuk::zuk_run {
namespace {

// sums += the powers of a transform, as the calibration run adds them:
// `buffer` is a run's FftBufferOf<Log2> (AnalysisSink::transformed), `sums`
// a segment's bin_count + 1 bins.
template <int Log2>
void add_powers(const void* buffer, float* sums) {
  // The casts check nothing: Log2 has to be the transform of the run that filled `buffer`, and
  // `sums` has to have room for that transform's bins.
  FastPiecesOf<Log2>::accumulate_power(*static_cast<const FftBufferOf<Log2>*>(buffer),
                                       *reinterpret_cast<BinPowers<Log2>*>(sums));
}

void add_powers_of(int log2, const void* buffer, float* sums) {
  // The transform's size is a run-time setting but a template argument of the pieces; 11 is 2048
  // points, 12 is 4096, and any other value is taken as FFT_LOG2.
  switch (log2) {
    case 11: add_powers<11>(buffer, sums); break;
    case 12: add_powers<12>(buffer, sums); break;
    default: add_powers<FFT_LOG2>(buffer, sums);
  }
}

// The lines and values of the frames, in order.
class WindowSink final : public AnalysisSink {
 public:
  // The sink holds references only, so what it fills has to outlive the run. Its vectors grow in
  // step: each frame adds one entry to the values and the times, `measure_count` to the measures
  // and, when spectra are kept, `bins` to the spectra. Window i's measures therefore start at i *
  // measure_count and its spectrum at i * bins.
  WindowSink(std::string& text, std::vector<WindowValues>& values, const measure::ResolvedMeasures& measures,
             std::size_t measure_count, std::vector<float>& measure_values, std::vector<double>& times,
             bool marking = false, std::vector<float>* spectra = nullptr, std::size_t bins = 0)
      : text_(text), values_(values), measures_(measures), measure_count_(measure_count),
        measure_values_(measure_values), times_(times), marking_(marking), spectra_(spectra), bins_(bins) {}
  // The loud windows' powers added to their segments' sums; the run's
  // frame 0 is window `first` of the batch.
  void add_to(std::vector<std::size_t>& segment_of, std::vector<float>& sums, std::vector<std::int64_t>& loud,
              std::size_t first, int log2) {
    segment_of_ = &segment_of;
    sums_ = &sums;
    loud_ = &loud;
    first_ = first;
    log2_ = log2;
  }
  void transformed(std::int64_t index, const void* buffer) override {
    // Without add_to() there is nothing to sum into. With it, `index` counts the frames of this
    // run alone: in a part that begins at window 128, frame 3 is window 131, and that window's
    // segment gets the powers.
    if (sums_ == nullptr) return;
    const std::size_t segment = segment_of_->at(first_ + static_cast<std::size_t>(index));
    add_powers_of(log2_, buffer, sums_->data() + segment * bins_);
    ++(*loud_)[segment];
  }
  void frame(const AnalysisFrame& f) override {
    (text_ += f.line) += "\r\n";
    WindowValues v{f.loud, f.level_db, f.moments};
    if (f.loud && marking_) {
      v.negative_share = f.negative_share;
      v.cal_negative = f.cal_negative;
    }
    values_.push_back(v);
    times_.push_back(f.time_ms);
    if (spectra_ != nullptr) {
      const std::size_t at = spectra_->size();
      // A window without a spectrum still takes up its bins, as zeros; skipping it would shift the
      // spectra of the windows after it.
      spectra_->resize(at + bins_, 0);
      if (f.power != nullptr) {
        const std::size_t n = std::min(bins_, static_cast<std::size_t>(f.power_bins));
        std::copy(f.power, f.power + n, spectra_->begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    if (measure_count_ == 0) return;
    const std::size_t at = measure_values_.size();
    // NaN stands for a measure that was not taken: a window without a spectrum keeps it in every
    // column, so the offsets of later windows hold.
    measure_values_.resize(at + measure_count_, std::numeric_limits<float>::quiet_NaN());
    if (f.power != nullptr) measure::measure_spectrum(measures_, f.power, measure_values_.data() + at);
  }

 private:
  std::string& text_;
  std::vector<WindowValues>& values_;
  const measure::ResolvedMeasures& measures_;
  std::size_t measure_count_;
  std::vector<float>& measure_values_;
  std::vector<double>& times_;
  bool marking_;  // the run marks the frames a calibration leaves negative powers in
  std::vector<float>* spectra_;
  std::size_t bins_;
  const std::vector<std::size_t>* segment_of_ = nullptr;
  std::vector<float>* sums_ = nullptr;
  std::vector<std::int64_t>* loud_ = nullptr;
  std::size_t first_ = 0;
  int log2_ = 0;
};

// Fewer windows than this are measured by one run: a thread would cost
// more than it saves.
constexpr std::size_t WINDOWS_PER_PART = 64;

MemorySampleSource source_of(const std::vector<std::int16_t>& samples) {
  // The source is given a view of the samples' own memory, 2 bytes a sample, so `samples` has to
  // stay alive and unchanged while a run reads from it.
  return MemorySampleSource(std::span(reinterpret_cast<const std::uint8_t*>(samples.data()), 2 * samples.size()));
}

}  // namespace

ExcerptWindows::ExcerptWindows(const RecordingSettings& s, std::string label, ExcerptSource& source,
                               measure::Calibration cal, bool keep_spectra, unsigned threads)
    : s_(s), label_(std::move(label)), threads_(std::max(1u, threads)), source_(source), tables_(s), cal_(std::move(cal)),
      measure_columns_(measure::measure_columns(s.measures.selection)), keep_spectra_(keep_spectra) {
  // The calibration is loaded once, here, and every later run and average uses these powers; a
  // file that does not open ends the construction.
  std::optional<std::vector<float>> powers = measure::calibration_powers_of(cal_, s_);
  if (!powers) throw measure::CalibrationFileMissing(cal_.file);
  cal_powers_ = std::move(*powers);
  // A null multitaper_ is what the other methods test to tell that the run's own spectra are to be
  // used.
  if (s_.spectrum_tapers > 0) multitaper_ = std::make_unique<Multitaper>(s_, s_.spectrum_tapers);
}

// The power spectrum of one excerpt or, when `mean` is given, of a spectrum already made;
// `excerpt` is then not looked at and may be null. `mark`, if given, is written only when there is
// a calibration.
std::vector<float> ExcerptWindows::multitaper_power(const std::int16_t* excerpt, const std::vector<long double>* mean,
                                                    CalNegative* mark) {
  std::vector<long double> own;
  if (mean == nullptr) {
    multitaper_->spectrum(excerpt, own);
    mean = &own;
  }
  std::vector<float> power(mean->size());
  for (std::size_t k = 0; k < power.size(); ++k) {
    // The calibration is subtracted in extended precision and the difference rounded to single
    // once; rounding the mean first could change the last bits.
    const Extended c = cal_powers_.empty() ? 0 : ext(cal_powers_[k]);
    power[k] = to_single_checked((*mean)[k] - c, site::POWER_SPECTRUM);
  }
  // The mark has to be taken before the floor below: a mean of 3 less a calibration of 5 gives -2,
  // which counts as negative here and is 0 after it.
  if (mark != nullptr && !cal_powers_.empty()) *mark = cal_negative_of(power.data(), s_.bins.lo_bin, s_.bins.hi_bin);
  if (s_.cal_floor) {
    for (float& p : power) {
      if (p < 0) p = 0;
    }
  }
  return power;
}

// Measures the windows in the order given, one line in `text` and one row for each. Everything the
// last batch left is cleared first, so a pointer from power() does not outlast this call.
std::vector<ResultRow> ExcerptWindows::rows(const std::vector<std::int64_t>& first_samples, std::string& text) {
  text.clear();
  values_.clear();
  measure_values_.clear();
  times_.clear();
  spectra_.clear();
  if (first_samples.empty()) return {};
  batch_samples_ = excerpt_samples(s_, source_, first_samples);
  batch_firsts_ = first_samples;
  const std::vector<std::int16_t>& samples = batch_samples_;
  values_.reserve(first_samples.size());
  const bool marking = !cal_powers_.empty();
  const auto bins = static_cast<std::size_t>(s_.bin_count + 1);
  if (keep_spectra_) spectra_.reserve(first_samples.size() * bins);
  segment_sums_.reset();
  next_segment_ = 0;
  // The expected segments are taken out, so they hold for this batch alone and the next one needs
  // a new expect_averages().
  std::vector<std::size_t> expected = std::move(expected_);
  expected_.clear();
  std::size_t expected_windows = 0;
  for (const std::size_t n : expected) expected_windows += n;
  // Sums are kept only if the segments' sizes add up to the batch; otherwise average() works from
  // the excerpts. With sizes 3 and 2 for five windows, segment_of becomes 0 0 0 1 1 and the
  // segments begin at windows 0 and 3.
  if (!expected.empty() && expected_windows == first_samples.size()) {
    SegmentSums& sums = segment_sums_.emplace();
    sums.segment_of.reserve(first_samples.size());
    for (std::size_t g = 0; g < expected.size(); ++g) {
      sums.begin.push_back(sums.segment_of.size());
      sums.size.push_back(expected[g]);
      sums.segment_of.insert(sums.segment_of.end(), expected[g], g);
    }
    sums.loud.assign(expected.size(), 0);
    if (multitaper_) {
      sums.taper_sums.assign(expected.size() * bins, 0);
    } else {
      sums.sums.assign(expected.size() * bins, 0);
    }
  }
  // With a multitaper the run sums nothing, since its transforms are not the spectra to be
  // averaged; the loop over the loud windows below fills taper_sums instead.
  SegmentSums* summing = segment_sums_ && !multitaper_ ? &*segment_sums_ : nullptr;
  // Each part gets 64 windows or more before any shift to a segment's start: 200 windows on 8
  // threads make 3 parts, and 127 windows make one run.
  const std::size_t parts = std::min<std::size_t>(threads_, first_samples.size() / WINDOWS_PER_PART);
  if (parts > 1) {
    analyse_in_parts(samples, first_samples.size(), parts, text, summing);
  } else {
    analyse_excerpts(samples, text, values_, measure_values_, times_, keep_spectra_ ? &spectra_ : nullptr, summing);
  }
  // All that follows finds a window's values by its number, so a missing or extra frame would put
  // values on the wrong window.
  if (values_.size() != first_samples.size()) {
    throw std::logic_error("the run over the excerpts measured " + std::to_string(values_.size()) + " of the " +
                           std::to_string(first_samples.size()) + " windows");
  }
  if (multitaper_) {
    // The loud windows' moments and measures are their multitaper
    // spectra's; the lines are written again from them.
    const auto span = static_cast<std::size_t>(s_.window_samples + 1);
    // The zeros in front are what is left of the stream after one span for each window; window i's
    // excerpt then starts at pad + i * span, with the sample before its frame.
    const std::size_t pad = samples.size() - first_samples.size() * span;
    text.clear();
    std::vector<long double> taper_spectrum;
    for (std::size_t i = 0; i < values_.size(); ++i) {
      // The run alone decides which windows are loud. A quiet one keeps its values, and only its
      // line is written again, as `text` was emptied.
      if (values_[i].loud) {
        std::vector<float> extra;
        multitaper_->spectrum(samples.data() + pad + i * span, taper_spectrum);
        if (segment_sums_) {
          SegmentSums& sums = *segment_sums_;
          const std::size_t g = sums.segment_of[i];
          long double* sum = sums.taper_sums.data() + g * bins;
          // The spectrum is summed as it is, before any calibration: average() subtracts that
          // once, from the mean.
          for (std::size_t k = 0; k < taper_spectrum.size() && k < bins; ++k) sum[k] += taper_spectrum[k];
          ++sums.loud[g];
        }
        CalNegative mark;
        const std::vector<float> power = multitaper_power(nullptr, &taper_spectrum, &mark);
        if (marking) {
          values_[i].negative_share = mark.share;
          values_[i].cal_negative = mark.marked;
        }
        values_[i].moments = spectrum_moments(s_, tables_, power, measure_columns_.empty() ? nullptr : &extra);
        // `extra` has one value for each measure column, so i * extra.size() is where the sink
        // left this window's measures; without measures it is empty and nothing is copied.
        std::copy(extra.begin(), extra.end(), measure_values_.begin() + static_cast<std::ptrdiff_t>(i * extra.size()));
        if (keep_spectra_) {
          std::copy(power.begin(), power.begin() + static_cast<std::ptrdiff_t>(std::min(bins, power.size())),
                    spectra_.begin() + static_cast<std::ptrdiff_t>(i * bins));
        }
      }
      text += line(i, times_[i]);
    }
  }
  std::size_t bad = 0;
  // The rows are read back from the lines, so they hold the numbers as the text prints them, not
  // the values before formatting.
  std::optional<std::vector<ResultRow>> rows = result_rows(text, &bad);
  if (!rows) throw std::logic_error("result line " + std::to_string(bad) + " of the excerpts cannot be read");
  return std::move(*rows);
}

void ExcerptWindows::analyse_excerpts(const std::vector<std::int16_t>& samples, std::string& text,
                                      std::vector<WindowValues>& values, std::vector<float>& measure_values,
                                      std::vector<double>& times, std::vector<float>* spectra, SegmentSums* sums,
                                      std::size_t first) const {
  // One run over one stream of excerpts. It is const and writes only through its arguments, which
  // lets several threads call it at once, each with its own vectors; `first` is the batch number
  // of the stream's first window and matters only for the sums.
  MemorySampleSource source = source_of(samples);
  const bool marking = !cal_powers_.empty();
  WindowSink sink(text, values, s_.measures, measure_columns_.size(), measure_values, times, marking, spectra,
                  static_cast<std::size_t>(s_.bin_count + 1));
  if (sums != nullptr) sink.add_to(sums->segment_of, sums->sums, sums->loud, first, s_.fft_log2);
  measure::Calibration loaded;
  // The powers are handed over in memory, so a run does not open the calibration file again.
  loaded.powers = cal_powers_;
  RecordingSettings run = excerpt_settings(s_);
  // The run has to be asked for what the sink takes: spectra when they are kept, transforms when
  // segments are summed.
  run.frame_spectra = run.frame_spectra || spectra != nullptr;
  run.frame_transforms = sums != nullptr;
  measure::analyse(run, label_, source, sink, loaded, marking);
}

void ExcerptWindows::analyse_in_parts(const std::vector<std::int16_t>& samples, std::size_t windows,
                                      std::size_t parts, std::string& text, SegmentSums* sums) {
  const auto span = static_cast<std::size_t>(s_.window_samples + 1);
  const std::size_t pad = samples.size() - windows * span;
  struct Part {
    std::vector<std::int16_t> samples;
    std::string text;
    std::vector<WindowValues> values;
    std::vector<float> measure_values;
    std::vector<double> times;
    std::vector<float> spectra;
    std::exception_ptr failure;
  };
  // Made at its full size before any thread starts, so the references the threads hold to their
  // parts stay valid.
  std::vector<Part> done(parts);
  // Where part j begins; with sums, at a segment's first window.
  const auto part_begin = [&](std::size_t j) {
    // 200 windows in 3 parts begin at 0, 66 and 133. With sums, a start inside a segment moves on
    // to the next segment's first window, so no two threads add to the same segment's sums and no
    // lock is needed.
    std::size_t w = windows * j / parts;
    while (sums != nullptr && !sums->starts_segment(w)) ++w;
    return w;
  };
  {
    // Leaving this block joins the threads, so every part is finished before the results are
    // gathered below.
    std::vector<std::jthread> running;
    for (std::size_t j = 0; j < parts; ++j) {
      // Each part a run of its own over its windows' excerpts, behind the
      // same zeros.
      const std::size_t from = part_begin(j), to = part_begin(j + 1);
      // Two starts can move to the same window when one long segment covers both; the part between
      // them is empty and gets no run.
      if (from == to) continue;
      Part& part = done[j];
      part.samples.assign(pad, 0);
      part.samples.insert(part.samples.end(), samples.begin() + static_cast<std::ptrdiff_t>(pad + from * span),
                          samples.begin() + static_cast<std::ptrdiff_t>(pad + to * span));
      // An exception that left the thread's function would end the program, so it is kept in the
      // part and thrown again once all the threads are joined.
      running.emplace_back([this, &part, sums, from] {
        try {
          analyse_excerpts(part.samples, part.text, part.values, part.measure_values, part.times,
                           keep_spectra_ ? &part.spectra : nullptr, sums, from);
        } catch (...) {
          part.failure = std::current_exception();
        }
      });
    }
  }
  // In the windows' order: the first failure is the one run over them all
  // would have met first.
  for (Part& part : done) {
    if (part.failure) std::rethrow_exception(part.failure);
    text += part.text;
    values_.insert(values_.end(), part.values.begin(), part.values.end());
    measure_values_.insert(measure_values_.end(), part.measure_values.begin(), part.measure_values.end());
    times_.insert(times_.end(), part.times.begin(), part.times.end());
    spectra_.insert(spectra_.end(), part.spectra.begin(), part.spectra.end());
  }
}

// The line of a window of the last batch with the time the caller gives, from the values now held:
// the multitaper's, once rows() has put them in.
std::string ExcerptWindows::line(std::size_t window, double time_ms) {
  Settings s = s_.zuk;
  s.sname = label_;
  const WindowValues& v = values_.at(window);
  ResultLine<FastPiecesOf<FFT_LOG2>> writer;  // the number text is the same for every transform
  std::string text(v.loud ? writer.loud(time_ms, v.level_db, v.moments, s) : writer.quiet(time_ms, s));
  return text + "\r\n";
}

namespace {

// The excerpts of the frames starting at `first_samples` from those of a
// batch (`batch`, laid out for `batch_firsts`); false when one is not there.
bool excerpts_from_batch(const RecordingSettings& s, const std::vector<std::int64_t>& batch_firsts,
                         const std::vector<std::int16_t>& batch, const std::vector<std::int64_t>& first_samples,
                         std::vector<std::int16_t>& out) {
  // Goes through the batch once and never back: from a batch at 100, 200, 300, 400 the frames 200,
  // 400 are found, but 400, 200 are not. On false `out` may be partly filled, and the caller has
  // to replace it.
  if (first_samples.empty() || batch_firsts.empty()) return false;
  const auto span = static_cast<std::size_t>(s.window_samples + 1);
  const std::size_t pad = batch.size() - batch_firsts.size() * span;  // the same for every layout of these settings
  out.assign(pad, 0);
  std::size_t from = 0;  // the segments' windows lie in the batch in order
  for (const std::int64_t f : first_samples) {
    while (from < batch_firsts.size() && batch_firsts[from] != f) ++from;
    if (from == batch_firsts.size()) return false;
    const auto at = batch.begin() + static_cast<std::ptrdiff_t>(pad + from * span);
    out.insert(out.end(), at, at + static_cast<std::ptrdiff_t>(span));
    ++from;
  }
  return true;
}

}  // namespace

std::vector<std::string> ExcerptWindows::measure_cells(std::size_t window) {
  if (measure_columns_.empty()) return {};
  return measure::measure_cells(measure_columns_, &measure_values_.at(window * measure_columns_.size()));
}

std::string ExcerptWindows::negative_share_cell(std::size_t window) {
  const float share = values_.at(window).negative_share;
  return std::isnan(share) ? std::string() : negative_share_text(share);
}

bool ExcerptWindows::cal_negative(std::size_t window) { return values_.at(window).cal_negative; }

// Null for a window that has no spectrum to show: spectra not kept, a number beyond the batch, or
// a quiet window, whose place holds only zeros.
const float* ExcerptWindows::power(std::size_t window) const {
  if (!keep_spectra_ || window >= values_.size() || !values_[window].loud) return nullptr;
  return spectra_.data() + window * static_cast<std::size_t>(s_.bin_count + 1);
}

void ExcerptWindows::expect_averages(std::vector<std::size_t> windows_per_segment) {
  expected_ = std::move(windows_per_segment);
}

std::optional<std::size_t> ExcerptWindows::summed_segment(const std::vector<std::int64_t>& first_samples) {
  if (!segment_sums_ || first_samples.empty()) return std::nullopt;
  const SegmentSums& sums = *segment_sums_;
  const std::size_t count = sums.begin.size();
  // The search starts after the segment found last and wraps round, so averages asked for in the
  // batch's order are found at the first try, and two segments with the same windows are given in
  // turn. The size is compared first, which keeps the comparison of the windows inside the batch.
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t g = (next_segment_ + n) % count;
    if (sums.size[g] != first_samples.size()) continue;
    const auto at = batch_firsts_.begin() + static_cast<std::ptrdiff_t>(sums.begin[g]);
    if (std::equal(first_samples.begin(), first_samples.end(), at)) {
      next_segment_ = g + 1;
      return g;
    }
  }
  return std::nullopt;
}

// Takes the cheapest way there is: the sums rows() made for exactly these windows, else their
// excerpts copied from the batch, else excerpts read from the source. Without a loud window the
// multitaper's average comes back with a count of 0 and no moments worked out.
Average ExcerptWindows::average(const std::vector<std::int64_t>& first_samples) {
  const auto bins = static_cast<std::size_t>(s_.bin_count + 1);
  if (const std::optional<std::size_t> g = summed_segment(first_samples)) {
    const SegmentSums& sums = *segment_sums_;
    if (!multitaper_) {
      const auto at = sums.sums.begin() + static_cast<std::ptrdiff_t>(*g * bins);
      return average_of_sums(s_, tables_, std::vector<float>(at, at + static_cast<std::ptrdiff_t>(bins)),
                             sums.loud[*g], &cal_powers_);
    }
    Average average;
    average.loud_windows = sums.loud[*g];
    if (average.loud_windows == 0) return average;
    const auto at = sums.taper_sums.begin() + static_cast<std::ptrdiff_t>(*g * bins);
    std::vector<long double> sum(at, at + static_cast<std::ptrdiff_t>(bins));
    return multitaper_average(sum, average);
  }
  std::vector<std::int16_t> samples;
  if (!excerpts_from_batch(s_, batch_firsts_, batch_samples_, first_samples, samples)) {
    samples = excerpt_samples(s_, source_, first_samples);
  }
  if (!multitaper_) return average_moments(AverageInput{&s_, &tables_, &samples, &cal_powers_});
  // The loud windows, as the run finds them; their multitaper spectra
  // summed in extended, over their count, less the calibration.
  std::string text;
  std::vector<WindowValues> values;
  std::vector<float> unused;
  std::vector<double> times;
  WindowSink sink(text, values, s_.measures, 0, unused, times);
  MemorySampleSource source = source_of(samples);
  // This run only tells the loud windows from the quiet ones, so it is given no calibration and no
  // measure columns.
  measure::analyse(excerpt_settings(s_), label_, source, sink);
  const auto span = static_cast<std::size_t>(s_.window_samples + 1);
  const std::size_t pad = samples.size() - first_samples.size() * span;
  Average average;
  std::vector<long double> sum, one;
  for (std::size_t i = 0; i < values.size() && i < first_samples.size(); ++i) {
    if (!values[i].loud) continue;
    multitaper_->spectrum(samples.data() + pad + i * span, one);
    if (sum.empty()) sum.assign(one.size(), 0);
    for (std::size_t k = 0; k < one.size(); ++k) sum[k] += one[k];
    ++average.loud_windows;
  }
  if (average.loud_windows == 0) return average;
  return multitaper_average(sum, average);
}

// Turns the sum into the mean in place, so `sum` is used up. The callers return early on a count
// of 0, which would divide by zero here. A bin summing to 12 over 4 loud windows, with a
// calibration of 1, gives 12 / 4 - 1 = 2.
Average ExcerptWindows::multitaper_average(std::vector<long double>& sum, Average& average) {
  for (long double& p : sum) p /= ext(average.loud_windows);
  CalNegative mark;
  const std::vector<float> power = multitaper_power(nullptr, &sum, &mark);
  if (!cal_powers_.empty()) average.negative_share = mark.share;
  average.moments = spectrum_moments(s_, tables_, power, measure_columns_.empty() ? nullptr : &average.measures);
  return average;
}

}  // namespace zuk::zuk_run
