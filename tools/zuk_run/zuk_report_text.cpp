#include "tools/zuk_run/zuk_report_text.h"

#include <cstdio>

#include "core/runtime_error.h"
#include "tools/standin/standin_messages.h"

namespace zuk::zuk_run {
namespace {

struct PlaceWords {
  ErrorPlace place;
  const char* words;
};

// One entry for every site zuk can report; kept beside the site table's
// own constants so that a renumbering would not go unnoticed here.
constexpr PlaceWords PLACES[] = {
    {site::REPLY_NUMBER, "while reading a number the host replied (too large for a double)"},
    {site::SWITCH_NUMBER, "while reading a switch value (too large for a double)"},
    {site::AMP_FACTOR, "while scaling the amplitude (scale too large)"},
    {site::NYQUIST_DIVIDE, "while computing half the sampling rate (sampling period 0)"},
    {site::NYQUIST_OVERFLOW, "while computing half the sampling rate (too large)"},
    {site::STEP_NOT_POSITIVE, "while stepping frames (the step is not positive)"},
    {site::STEP_TOO_LARGE, "while stepping frames (the step is too many samples)"},
    {site::GRID_STALLED, "while stepping frames (the step is lost in rounding the frame time)"},
    {site::GRID_OVERFLOW, "while stepping frames (a frame time too large)"},
    {site::PREEMPHASIS, "while pre-emphasising a frame (scaled samples too large)"},
    {site::LEVEL_FACTOR, "while measuring the frame level (amplitude factor too large)"},
    {site::POWER_SPECTRUM, "while computing a power spectrum (a bin power too large)"},
    {site::MOMENTS, "while computing the spectral moments (a moment too large)"},
    {site::FINISH_MOMENTS, "while computing sd, skewness or kurtosis (too large)"},
    {site::CAL_READ, "while reading the calibration file"},
    {site::CAL_VALUE, "while reading a value of the calibration file (not a number)"},
    {site::CAL_VALUE_RANGE, "while reading a value of the calibration file (too large)"},
    {site::CAL_CLOSE, "while closing the calibration file after reading it"},
    {site::RESULT_CREATE, "while creating the result file"},
    {site::RESULT_WRITE, "while writing the result file"},
    {site::RESULT_CLOSE, "while closing the result file"},
    {site::CAL_SUM, "while adding up the calibration spectrum (a bin power too large)"},
    {site::CAL_CREATE, "while creating the calibration file"},
    {site::CAL_WRITE, "while writing the calibration file"},
    {site::CAL_WRITE_CLOSE, "while closing the calibration file after writing it"},
};

}  // namespace

std::string place_text(std::uint16_t segment, std::uint16_t offset) {
  for (const PlaceWords& p : PLACES) {
    if (p.place.segment == segment && p.place.offset == offset) return p.words;
  }
  return "at an unknown place";
}

std::string explain_error_report(std::string_view message) {
  const auto report = standin::parse_error_report(message);
  if (!report) return "an unreadable error report \"" + std::string(message) + "\"";
  char place[16];
  std::snprintf(place, sizeof place, "%04X:%04X", static_cast<unsigned>(report->segment),
                static_cast<unsigned>(report->offset));
  const int code = static_cast<int>(report->code);
  return "runtime error " + std::to_string(report->code) + " (" + error_code_text(code) + ") " +
         place_text(report->segment, report->offset) + " [place " + place + "]";
}

}  // namespace zuk::zuk_run
