// Where zuk's frames lie in a recording, by zuk's own framing: the same
// cursor (grid time, nearest sample position, pre-roll) that zuk steps, so
// that a result line can be given its exact place.
//
// Samples are counted from 1 as zuk's stream counts them; sample i stands
// for start_ms + (i - 1) * sample_ms. A frame of n samples whose first
// sample is f holds samples f .. f + n - 1 (and reads f - 1 for its first
// difference); its centre is sample f + n div 2 - 1, the sample position
// zuk places on the grid time, so the centre is within half a sample of
// the frame time zuk writes. The window covers the time from its first
// sample to one sample period after its last: [t(f), t(f) + n * sample_ms).
#pragma once

#include <cstdint>
#include <vector>

#include "measure/settled.h"
#include "signal/framing.h"

namespace zuk::zuk_run {

using measure::RecordingSettings;

// One frame: its first sample, the time of its centre and its time on the
// step grid (the time its line is written with).
struct FramePlace {
  std::int64_t first_sample = 0;
  double centre_ms = 0;
  double nominal_ms = 0;
};

// The time of the centre of a frame starting at `first_sample`.
double centre_ms(const RecordingSettings& s, std::int64_t first_sample);

// The first `count` frames zuk processes (the frames of its first `count`
// result lines), at the transform the settings take. The settings must be
// ones zuk runs with.
std::vector<FramePlace> frame_places(const RecordingSettings& s, std::size_t count);

// A time on the recording's clock in sample periods from sample 1.
long double samples_from_first(const RecordingSettings& s, double time_s);

// The frames (indices into `frames`, half-open) whose whole window lies in
// [start_s, end_s].
struct FrameSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
};
FrameSpan frames_inside(const RecordingSettings& s, const std::vector<FramePlace>& frames, double start_s,
                        double end_s);

// The frames of the recording's run (the frame grid over `sample_count`
// samples) whose whole window lies in each of `spans` ([start_s, end_s]),
// in order, by the rule of frames_inside; found by walking the grid once,
// without reading a sample, and only as far as the last span reaches.
struct TimeSpan {
  double start_s = 0, end_s = 0;
};
std::vector<std::vector<FramePlace>> frames_in_spans(const RecordingSettings& s, std::int64_t sample_count,
                                                     const std::vector<TimeSpan>& spans);

// The same walk, span by span as they are asked for: the grid is walked
// only as far as the span asked for needs, and a span's frames are held
// only from where the walk meets it until they are taken. Spans in the
// order of their times then hold a few spans' frames at a time, whatever
// their number. The spans must outlive it.
class SpanFrames {
 public:
  SpanFrames(const RecordingSettings& s, std::int64_t sample_count, const std::vector<TimeSpan>& spans);
  // The frames of span i (as frames_in_spans gives them), taken once.
  std::vector<FramePlace> take(std::size_t i);

 private:
  // One frame of the grid further; false when the walk has ended.
  bool step();

  const RecordingSettings& r_;
  std::int64_t sample_count_;
  std::vector<std::vector<FramePlace>> inside_;
  std::vector<long double> from_, to_;
  std::vector<std::size_t> by_start_;
  std::vector<bool> done_;  // no frame of it lies further on the grid
  std::size_t next_open_ = 0;
  std::vector<std::size_t> open_;
  FrameCursor cursor_;
  bool ended_ = false;
};

// The first sample of the window centred nearest to `time_s`; 0 (a frame
// that fits no recording) for a time too far from the recording's clock to
// count in samples.
std::int64_t first_sample_centred_at(const RecordingSettings& s, double time_s);

// `windows` windows spread evenly over [start_s, end_s], each wholly inside
// it: the first at its start, the last at its end, the others at equal
// steps between (so they overlap where the span is short; a single window
// lies in the middle); each window's start is the sample nearest its place,
// halves to even, kept inside the span and after sample 1 (a frame needs
// the sample before it). None when the span is shorter than one window
// (within 1e-6 of a sample period). Their first samples, in order.
std::vector<std::int64_t> windows_spread_over(const RecordingSettings& s, double start_s, double end_s,
                                              int windows);

// Whether a frame starting at `first_sample` can be measured in a
// recording of `sample_count` samples (it needs the sample before it).
bool frame_fits_recording(const RecordingSettings& s, std::int64_t first_sample, std::int64_t sample_count);

}  // namespace zuk::zuk_run
