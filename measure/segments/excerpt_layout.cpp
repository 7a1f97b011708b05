/*
 * Cuts chosen frames out of a recording and lays them end to end as one sample stream, with the
 * settings that make a run place one frame on each. Both functions rest on the same step of n + 1
 * periods: the stream is laid out on the grid those settings give.
 */
#include "measure/segments/excerpt_layout.h"

#include <algorithm>
#include <span>
#include <stdexcept>

#include "core/precision.h"
#include "measure/segments/segment_frames.h"

namespace zuk::zuk_run {

RecordingSettings excerpt_settings(const RecordingSettings& s) {
  RecordingSettings e = s;
  e.zuk.start_ms = 0;
  e.zuk.step_ms = to_double(ext(s.window_samples + 1) * s.zuk.sample_ms);
  return e;
}

std::vector<std::int16_t> excerpt_samples(const RecordingSettings& s, ExcerptSource& source,
                                          const std::vector<std::int64_t>& first_samples) {
  std::vector<std::int16_t> samples;
  if (first_samples.empty()) return samples;
  const std::int64_t span = s.window_samples + 1;  // samples per excerpt
  const std::vector<FramePlace> places = frame_places(excerpt_settings(s), first_samples.size());
  // An excerpt opens one sample before its frame and samples count from 1, so a first frame at
  // sample 514 puts 512 zeros in front.
  const std::int64_t pad = places[0].first_sample - 2;
  for (std::size_t j = 0; j < places.size(); ++j) {
    if (places[j].first_sample != places[0].first_sample + static_cast<std::int64_t>(j) * span) {
      throw std::logic_error("the excerpts' frame grid drifted");  // cannot happen: see the header
    }
  }
  samples.assign(static_cast<std::size_t>(pad) + first_samples.size() * static_cast<std::size_t>(span), 0);
  std::vector<std::size_t> order(first_samples.size());
  for (std::size_t j = 0; j < order.size(); ++j) order[j] = j;
  // Only the reading is sorted: first samples 900 and 300 are read as 300, 900, yet 900 still
  // fills the first slot.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return first_samples[a] < first_samples[b]; });
  for (const std::size_t j : order) {
    // Each excerpt starts with the sample before its frame.
    source.read(first_samples[j] - 1,
                std::span(samples).subspan(static_cast<std::size_t>(pad) + j * static_cast<std::size_t>(span),
                                           static_cast<std::size_t>(span)));
  }
  return samples;
}

}  // namespace zuk::zuk_run
