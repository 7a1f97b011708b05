// The run settings: filled once by start-up, read-only afterwards.
#pragma once

#include <cstddef>
#include <string>

namespace zuk {

inline constexpr std::size_t SETTING_TEXT_MAX = 127;
inline constexpr double DEFAULT_WINDOW_MS = 20;

struct Settings {
  bool calibrate = false;  // "/C": the calibration run instead of the analysis run
  double sample_ms = 0;    // sampling period, ms
  double window_ms = 0;    // analysis window length, ms
  double step_ms = 0;      // distance between frame starts, ms
  double start_ms = 0;     // time of the first sample, ms
  double amp_factor = 0;   // sqrt(2) * the host's amplitude scale
  double low_khz = 0;      // lower frequency limit of the moments, kHz
  double high_khz = 0;     // upper frequency limit of the moments, kHz
  std::string fname;       // result file name; empty: standard output
  std::string sname;       // series label written at the end of every result line
  std::string cal_name;    // calibration file: read by the analysis run, written by the calibration run
};

}  // namespace zuk
