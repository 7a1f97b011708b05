// The frames a calibration run averages, counted the way zuk's frame loop
// meets them, so zuk-run can say how many went into a calibration file
// (zuk itself does not tell).
#pragma once

#include <cstdint>
#include <span>

#include "tools/zuk_run/analysis_options.h"

namespace zuk::zuk_run {

// The frames of the whole stream `samples` whose level lies above the gate
// of `s`: zuk's framing (window, pre-roll, grid) and zuk's frame level.
// 0 for settings that zuk refuses before its first frame.
std::int64_t count_loud_frames(std::span<const std::int16_t> samples, const RecordingSettings& s);

}  // namespace zuk::zuk_run
