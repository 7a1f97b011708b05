// Words for what zuk tells its host when something went wrong: the runtime
// error report "error_cmd= code = C addr = SSSS:OOOO" and the calibration
// file alert. zuk itself sends only numbers; these are for people.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zuk::zuk_run {

// Where in zuk a runtime error arose, from its place SSSS:OOOO, in the
// words of zuk's table of sites ("creating the result file" and so on); a
// place zuk does not have gives "at an unknown place".
std::string place_text(std::uint16_t segment, std::uint16_t offset);

// One readable sentence for a report message, e.g.
// "runtime error 106 (invalid numeric format): a calibration value that is
// not a number [place 0004:0002]". A text that is no report is quoted.
std::string explain_error_report(std::string_view message);

// The same sentence for a runtime error of zuk-run's own runs.
std::string explain_runtime_error(int code, std::uint16_t segment, std::uint16_t offset);

}  // namespace zuk::zuk_run
