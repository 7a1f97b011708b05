// What the benchmark drivers answer zuk: the recording's sampling period
// (22.05 kHz, as the text that zuk reads back as exactly 1000 / 22050),
// time 0, scale 1 and a short series label. zuk-run sends the same.
#pragma once

namespace zuk::bench {

inline constexpr const char* SAMPLE_MS_REPLY = "0.045351473922902494";
inline constexpr const char* START_MS_REPLY = "0";
inline constexpr const char* SCALE_REPLY = "1";
inline constexpr const char* SNAME_REPLY = "bench";

}  // namespace zuk::bench
