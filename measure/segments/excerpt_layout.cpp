#include "measure/segments/excerpt_layout.h"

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

std::vector<std::int16_t> excerpt_samples(const RecordingSettings& s, const std::vector<std::uint8_t>& stream,
                                          const std::vector<std::int64_t>& first_samples) {
  std::vector<std::int16_t> samples;
  if (first_samples.empty()) return samples;
  const std::int64_t span = s.window_samples + 1;  // samples per excerpt
  const std::vector<FramePlace> places = frame_places(excerpt_settings(s), first_samples.size());
  const std::int64_t pad = places[0].first_sample - 2;
  for (std::size_t j = 0; j < places.size(); ++j) {
    if (places[j].first_sample != places[0].first_sample + static_cast<std::int64_t>(j) * span) {
      throw std::logic_error("the excerpts' frame grid drifted");  // cannot happen: see the header
    }
  }
  samples.assign(static_cast<std::size_t>(pad), 0);
  samples.reserve(static_cast<std::size_t>(pad) + first_samples.size() * static_cast<std::size_t>(span));
  for (const std::int64_t first : first_samples) {
    // Samples counted from 1; the excerpt starts with the one before the frame.
    const std::uint8_t* from = stream.data() + 2 * (first - 2);
    for (std::int64_t i = 0; i < span; ++i) {
      samples.push_back(static_cast<std::int16_t>(from[2 * i] | (from[2 * i + 1] << 8)));
    }
  }
  return samples;
}

}  // namespace zuk::zuk_run
