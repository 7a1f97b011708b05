#include "measure/segments/segment_frames.h"

#include <algorithm>
#include <cmath>

#include "core/precision.h"
#include "signal/framing.h"

namespace zuk::zuk_run {
namespace {

// Segment bounds given in seconds rarely fall on a sample exactly in
// binary (0.2 s at 8 kHz is 1600.0000000000002 periods); a bound this close
// to a sample counts as on it.
constexpr long double ON_SAMPLE = 1e-6L;

// Sample numbers beyond this are no place in any recording.
constexpr long double FARTHEST_SAMPLE = 0x1p62L;

template <int Log2>
FrameCursor cursor_at(const Settings& s) {
  FrameCursor cursor;
  SampleBufferOf<Log2> buffer;  // only its fill is touched
  init_framing(s, cursor, buffer);
  return cursor;
}

// The cursor the run of these settings starts with, at its transform.
FrameCursor start_cursor(const RecordingSettings& r) {
  switch (r.fft_log2) {
    case 11: return cursor_at<11>(r.zuk);
    case 12: return cursor_at<12>(r.zuk);
    default: return cursor_at<FFT_LOG2>(r.zuk);
  }
}

}  // namespace

double centre_ms(const RecordingSettings& r, std::int64_t first_sample) {
  const int n = r.window_samples;
  return to_double(ext(r.zuk.start_ms) + ext(first_sample + n / 2 - 2) * r.zuk.sample_ms);
}

std::vector<FramePlace> frame_places(const RecordingSettings& r, std::size_t count) {
  const Settings& s = r.zuk;
  FrameCursor cursor = start_cursor(r);
  preroll(cursor, s);
  // Nothing is ever compacted here, so the buffer index is the stream's
  // sample number.
  const int n = cursor.window_len;
  std::vector<FramePlace> places;
  places.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    places.push_back(FramePlace{cursor.first_index,
                                to_double(ext(s.start_ms) + ext(cursor.first_index + n / 2 - 2) * s.sample_ms),
                                cursor.nominal_ms});
    next_frame(cursor, s);
  }
  return places;
}

long double samples_from_first(const RecordingSettings& r, double time_s) {
  return (ext(time_s) * 1000 - r.zuk.start_ms) / r.zuk.sample_ms;
}

FrameSpan frames_inside(const RecordingSettings& s, const std::vector<FramePlace>& frames, double start_s,
                        double end_s) {
  const int n = s.window_samples;
  const long double from = samples_from_first(s, start_s) - ON_SAMPLE;
  const long double to = samples_from_first(s, end_s) + ON_SAMPLE;
  // A frame's window starts at first_sample - 1 periods and ends n later;
  // frames are in increasing order of first sample.
  const auto begin = std::partition_point(frames.begin(), frames.end(), [&](const FramePlace& f) {
    return ext(f.first_sample - 1) < from;
  });
  const auto end = std::partition_point(begin, frames.end(), [&](const FramePlace& f) {
    return ext(f.first_sample - 1 + n) <= to;
  });
  return FrameSpan{static_cast<std::size_t>(begin - frames.begin()),
                   static_cast<std::size_t>(end - frames.begin())};
}

SpanFrames::SpanFrames(const RecordingSettings& r, std::int64_t sample_count, const std::vector<TimeSpan>& spans)
    : r_(r), sample_count_(sample_count), inside_(spans.size()), from_(spans.size()), to_(spans.size()),
      by_start_(spans.size()), done_(spans.size(), false), cursor_(start_cursor(r)) {
  // A span opens at the first frame whose window starts in it and closes
  // at the first whose window ends beyond it: both thresholds only grow
  // with the frames, so one walk finds every span's frames.
  for (std::size_t i = 0; i < spans.size(); ++i) {
    by_start_[i] = i;
    from_[i] = samples_from_first(r, spans[i].start_s) - ON_SAMPLE;
    to_[i] = samples_from_first(r, spans[i].end_s) + ON_SAMPLE;
  }
  std::sort(by_start_.begin(), by_start_.end(), [&](std::size_t a, std::size_t b) { return from_[a] < from_[b]; });
  preroll(cursor_, r.zuk);
}

bool SpanFrames::step() {
  const Settings& s = r_.zuk;
  const int n = r_.window_samples;
  // Nothing is ever compacted here, so the buffer index is the sample number.
  if (ended_ || !(cursor_.first_index + n - 1 <= sample_count_ && (next_open_ < by_start_.size() || !open_.empty()))) {
    ended_ = true;
    return false;
  }
  const long double window_from = ext(cursor_.first_index - 1);
  const long double window_to = window_from + n;
  while (next_open_ < by_start_.size() && from_[by_start_[next_open_]] <= window_from) {
    open_.push_back(by_start_[next_open_++]);
  }
  std::size_t kept = 0;
  for (const std::size_t i : open_) {
    if (!(window_to <= to_[i])) {  // this window, and every later one, ends beyond the span
      done_[i] = true;
      continue;
    }
    inside_[i].push_back(FramePlace{cursor_.first_index,
                                    to_double(ext(s.start_ms) + ext(cursor_.first_index + n / 2 - 2) * s.sample_ms),
                                    cursor_.nominal_ms});
    open_[kept++] = i;
  }
  open_.resize(kept);
  next_frame(cursor_, s);
  return true;
}

std::vector<FramePlace> SpanFrames::take(std::size_t i) {
  while (!done_[i] && step()) {
  }
  std::vector<FramePlace> frames = std::move(inside_[i]);
  inside_[i] = {};
  return frames;
}

std::vector<std::vector<FramePlace>> frames_in_spans(const RecordingSettings& r, std::int64_t sample_count,
                                                     const std::vector<TimeSpan>& spans) {
  SpanFrames walk(r, sample_count, spans);
  std::vector<std::vector<FramePlace>> inside(spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) inside[i] = walk.take(i);
  return inside;
}

std::int64_t first_sample_centred_at(const RecordingSettings& s, double time_s) {
  const int n = s.window_samples;
  const long double at = samples_from_first(s, time_s);
  if (!(std::fabs(at) < FARTHEST_SAMPLE)) return 0;  // NaN too
  return static_cast<std::int64_t>(round_half_even(at)) + 2 - n / 2;
}

std::vector<std::int64_t> windows_spread_over(const RecordingSettings& s, double start_s, double end_s,
                                              int windows) {
  const int n = s.window_samples;
  const long double from = samples_from_first(s, start_s);
  const long double to = samples_from_first(s, end_s);
  std::vector<std::int64_t> none;
  if (!(std::fabs(from) < FARTHEST_SAMPLE && std::fabs(to) < FARTHEST_SAMPLE)) return none;
  // A frame needs the sample before it: none starts at sample 1.
  const auto lowest = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(from - ON_SAMPLE)));
  const auto highest = static_cast<std::int64_t>(std::floor(to + ON_SAMPLE)) - n;
  std::vector<std::int64_t> firsts;
  if (n <= 0 || windows <= 0 || highest < lowest) return firsts;
  // From the first window's place to the last's, in sample periods.
  const long double travel = std::max(0.0L, to - from - n);
  for (int i = 0; i < windows; ++i) {
    const long double place = windows == 1 ? from + travel / 2 : from + travel * i / (windows - 1);
    // (A place before `lowest` is the start of a span at the recording's first sample.)
    const std::int64_t offset = std::clamp(static_cast<std::int64_t>(round_half_even(place)), lowest, highest);
    firsts.push_back(offset + 1);
  }
  return firsts;
}

bool frame_fits_recording(const RecordingSettings& s, std::int64_t first_sample, std::int64_t sample_count) {
  const int n = s.window_samples;
  return first_sample >= 2 && first_sample + n - 1 <= sample_count;
}

}  // namespace zuk::zuk_run
