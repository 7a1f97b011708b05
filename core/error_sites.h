// Every place in zuk that can raise a runtime error, with its words: one
// table, read by the code that raises (the site:: constants), by zuk-run
// when it explains a report to a person, and by the documentation's check.
//
// The place is SSSS:OOOO in the report: the segment is the subsystem number
// (1 host link and start-up, 2 framing and level, 3 spectrum, 4 runs and
// files) and the offset is a site number within that subsystem. Both are
// fixed here, so a report means the same thing in every build. Never
// renumber: hosts and users may have recorded these places. A site that
// is given up keeps its number unused (0003:0004 was the frequency tables,
// which hold no value that could fail).
#pragma once

#include <cstdint>
#include <string_view>

namespace zuk {

struct ErrorPlace {
  std::uint16_t segment;
  std::uint16_t offset;

  friend constexpr bool operator==(const ErrorPlace&, const ErrorPlace&) = default;
};

struct ErrorSite {
  ErrorPlace place;
  std::string_view name;   // the site:: constant that raises it
  std::string_view words;  // what failed, for a person
};

inline constexpr ErrorSite ERROR_SITES[] = {
    // 1: host link and start-up
    {{1, 1}, "REPLY_NUMBER", "a host reply too large for a double"},
    {{1, 2}, "SWITCH_NUMBER", "a switch value too large for a double"},
    {{1, 3}, "AMP_FACTOR", "the square root of 2 times the scale too large for a double"},
    {{1, 4}, "NYQUIST_DIVIDE", "the default upper limit divides by a sampling period of 0"},
    {{1, 5}, "NYQUIST_OVERFLOW", "the default upper limit, 0.5 / sampling period, too large for a double"},
    // 2: framing, pre-emphasis and level
    {{2, 1}, "STEP_NOT_POSITIVE", "the frame step is not positive"},
    {{2, 2}, "STEP_TOO_LARGE", "the frame step is more than 2^62 samples"},
    {{2, 3}, "GRID_STALLED", "adding the step no longer changes the frame time"},
    {{2, 4}, "GRID_OVERFLOW", "a frame time too large for a double"},
    {{2, 5}, "PREEMPHASIS", "a pre-emphasised sample beyond the single range"},
    {{2, 6}, "LEVEL_FACTOR", "the amplitude factor beyond the single range"},
    {{2, 7}, "STEP_TOO_SMALL", "the frame step is less than 1/1024 of a sample period"},
    // 3: spectrum
    {{3, 1}, "POWER_SPECTRUM", "a bin power beyond the single range"},
    {{3, 2}, "MOMENTS", "a moment beyond the single range"},
    {{3, 3}, "FINISH_MOMENTS", "sd, skewness or kurtosis beyond the single range"},
    // 4: runs and files
    {{4, 1}, "CAL_READ", "reading the calibration file"},
    {{4, 2}, "CAL_VALUE", "a calibration value that is not a number"},
    {{4, 3}, "CAL_VALUE_RANGE", "a calibration value beyond the single range"},
    {{4, 4}, "CAL_CLOSE", "closing the calibration file after reading"},
    {{4, 5}, "RESULT_CREATE", "creating the result file"},
    {{4, 6}, "RESULT_WRITE", "writing the result file"},
    {{4, 7}, "RESULT_CLOSE", "closing the result file"},
    {{4, 8}, "CAL_SUM", "a summed bin power beyond the single range"},
    {{4, 9}, "CAL_CREATE", "creating the calibration file"},
    {{4, 10}, "CAL_WRITE", "writing the calibration file"},
    {{4, 11}, "CAL_WRITE_CLOSE", "closing the calibration file after writing"},
    {{4, 12}, "CAL_FILE_TOO_LONG", "reading the calibration file: it goes on past 64 MiB"},
    {{4, 13}, "CAL_FILE_SILENT", "reading the calibration file: no byte came for 3 s"},
};

// The site at a place; nullptr for a place zuk does not have.
constexpr const ErrorSite* find_error_site(ErrorPlace place) {
  for (const ErrorSite& s : ERROR_SITES) {
    if (s.place == place) return &s;
  }
  return nullptr;
}

namespace detail {
void site_not_in_table();  // never defined: naming an unlisted site fails to compile

consteval ErrorPlace site_named(std::string_view name) {
  for (const ErrorSite& s : ERROR_SITES) {
    if (s.name == name) return s.place;
  }
  site_not_in_table();
  return {};
}

consteval bool places_unique() {
  for (const ErrorSite& a : ERROR_SITES) {
    int same = 0;
    for (const ErrorSite& b : ERROR_SITES) same += a.place == b.place || a.name == b.name;
    if (same != 1) return false;
  }
  return true;
}
static_assert(places_unique(), "every site has a place and a name of its own");
}  // namespace detail

// The places as the raising code names them.
namespace site {
inline constexpr ErrorPlace REPLY_NUMBER = detail::site_named("REPLY_NUMBER");
inline constexpr ErrorPlace SWITCH_NUMBER = detail::site_named("SWITCH_NUMBER");
inline constexpr ErrorPlace AMP_FACTOR = detail::site_named("AMP_FACTOR");
inline constexpr ErrorPlace NYQUIST_DIVIDE = detail::site_named("NYQUIST_DIVIDE");
inline constexpr ErrorPlace NYQUIST_OVERFLOW = detail::site_named("NYQUIST_OVERFLOW");
inline constexpr ErrorPlace STEP_NOT_POSITIVE = detail::site_named("STEP_NOT_POSITIVE");
inline constexpr ErrorPlace STEP_TOO_LARGE = detail::site_named("STEP_TOO_LARGE");
inline constexpr ErrorPlace GRID_STALLED = detail::site_named("GRID_STALLED");
inline constexpr ErrorPlace GRID_OVERFLOW = detail::site_named("GRID_OVERFLOW");
inline constexpr ErrorPlace PREEMPHASIS = detail::site_named("PREEMPHASIS");
inline constexpr ErrorPlace LEVEL_FACTOR = detail::site_named("LEVEL_FACTOR");
inline constexpr ErrorPlace STEP_TOO_SMALL = detail::site_named("STEP_TOO_SMALL");
inline constexpr ErrorPlace POWER_SPECTRUM = detail::site_named("POWER_SPECTRUM");
inline constexpr ErrorPlace MOMENTS = detail::site_named("MOMENTS");
inline constexpr ErrorPlace FINISH_MOMENTS = detail::site_named("FINISH_MOMENTS");
inline constexpr ErrorPlace CAL_READ = detail::site_named("CAL_READ");
inline constexpr ErrorPlace CAL_VALUE = detail::site_named("CAL_VALUE");
inline constexpr ErrorPlace CAL_VALUE_RANGE = detail::site_named("CAL_VALUE_RANGE");
inline constexpr ErrorPlace CAL_CLOSE = detail::site_named("CAL_CLOSE");
inline constexpr ErrorPlace RESULT_CREATE = detail::site_named("RESULT_CREATE");
inline constexpr ErrorPlace RESULT_WRITE = detail::site_named("RESULT_WRITE");
inline constexpr ErrorPlace RESULT_CLOSE = detail::site_named("RESULT_CLOSE");
inline constexpr ErrorPlace CAL_SUM = detail::site_named("CAL_SUM");
inline constexpr ErrorPlace CAL_CREATE = detail::site_named("CAL_CREATE");
inline constexpr ErrorPlace CAL_WRITE = detail::site_named("CAL_WRITE");
inline constexpr ErrorPlace CAL_WRITE_CLOSE = detail::site_named("CAL_WRITE_CLOSE");
inline constexpr ErrorPlace CAL_FILE_TOO_LONG = detail::site_named("CAL_FILE_TOO_LONG");
inline constexpr ErrorPlace CAL_FILE_SILENT = detail::site_named("CAL_FILE_SILENT");
}  // namespace site

}  // namespace zuk
