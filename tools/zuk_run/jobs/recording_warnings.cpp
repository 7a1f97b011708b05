/*
 * Turns what the reader found and the settings in force into sentences for the user; it measures
 * nothing and changes neither. Each test stands alone, so one recording may gather several
 * sentences, and an empty list means that none applied. The later warnings rest on values derived
 * from the settings and the rate: the window in samples, half the rate in kHz, and the frame times
 * at both ends of the recording.
 */
#include "tools/zuk_run/jobs/recording_warnings.h"

#include <cmath>

#include "measure/formats/message_number.h"

namespace zuk::zuk_run {
namespace {

// Below this frequency both axes of the moments are flat (bin_tables).
constexpr double AXIS_LOW_KHZ = 0.15;

std::string count_text(std::int64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The realised step (t + step) - t at frame time t, as a double holds it.
double step_at(double t, double step) {
  // At t = 2^53 ms doubles lie 2 ms apart: a step of 5 ms lands on t + 4, so the realised step is
  // 4.
  const double next = t + step;  // rounded once to a double, as zuk stores frame times
  return next - t;
}

}  // namespace

std::vector<std::string> recording_warnings(const RecordingReader& rec, const RecordingSettings& s) {
  std::vector<std::string> warnings;
  const double rate = rec.rate_hz();
  const double sample_ms = s.zuk.sample_ms;

  if (rec.short_data()) {
    warnings.push_back("the file holds less sample data than its header announces (libsndfile: \"" +
                       *rec.short_data() + "\"): it was measured as far as it goes, " +
                       count_text(rec.frames_read(), "sample", "samples") + " (" +
                       message_number(static_cast<double>(rec.frames_read()) / rate) + " s)");
  }
  if (rec.nan_samples() > 0) {
    warnings.push_back(count_text(rec.nan_samples(), "sample is", "samples are") +
                       " NaN (not a number) and taken as 0");
  }
  if (rec.infinite_samples() > 0) {
    warnings.push_back(count_text(rec.infinite_samples(), "sample is", "samples are") +
                       " infinite and clipped to full scale");
  }

  const double window_ms = s.zuk.window_ms;  // after zuk's prompt, when it asked
  // A window of 1.5 samples rounds to 2 and passes; one of 1.4 rounds to 1 and is warned of.
  const double window_samples = std::nearbyint(window_ms / sample_ms);  // halves to even, as zuk
  if (window_samples < 2) {
    warnings.push_back("at " + message_number(rate) + " Hz the window of " + message_number(window_ms) +
                       " ms is " + message_number(window_samples) +
                       (window_samples == 1 ? " sample" : " samples") +
                       ", fewer than 2: every frame comes out quiet");
  }
  // Halved and taken from Hz to kHz in one division: 200 Hz gives 0.1 kHz, below the start of the
  // axes.
  const double half_rate_khz = rate / 2000;
  if (half_rate_khz < AXIS_LOW_KHZ) {
    warnings.push_back("half the sampling rate, " + message_number(half_rate_khz) +
                       " kHz, lies below 0.15 kHz, where zuk's frequency and Bark axes begin: "
                       "every bin counts as 0.15 kHz, so the moments say nothing of the spectrum");
  }

  const double start = s.zuk.start_ms;
  const double step = s.zuk.step_ms;
  const double last = start + static_cast<double>(rec.frames_read()) * sample_ms;
  // Doubles lie farther apart the larger the time is, in either sign, so the coarsest spacing is
  // at one of the two ends and the times between need no test.
  for (const double t : {start, last}) {
    const double realised = step_at(t, step);
    // A thousandth of the step is allowed for ordinary rounding: a step of 5 ms may come out as
    // 4.996 but not as 4.99.
    if (step > 0 && std::isfinite(realised) && std::fabs(realised - step) > step / 1000) {
      warnings.push_back("at frame times near " + message_number(t) + " ms a double cannot hold the step of " +
                         message_number(step) + " ms: the frame times zuk writes there are " +
                         message_number(realised) + " ms apart (give a smaller --start)");
      // One sentence is enough, even when both ends fail.
      break;
    }
  }
  return warnings;
}

std::vector<std::string> recording_notes(const RecordingReader& rec, int channel) {
  std::vector<std::string> notes;
  if (rec.channels() > 1) {
    notes.push_back("the recording has " + std::to_string(rec.channels()) + " channels: measured channel " +
                    std::to_string(channel) + " (--channel N takes another)");
  }
  if (rec.lossy()) {
    notes.push_back("the samples are decoded from lossy data, whose decoder may add a delay at the start: "
                    "every time then lies that much later than in the original");
  }
  return notes;
}

}  // namespace zuk::zuk_run
