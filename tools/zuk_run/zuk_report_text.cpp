/*
 * Puts zuk's runtime error reports into sentences, looking up the words for the place and the
 * code.
 */
#include "tools/zuk_run/zuk_report_text.h"

#include <cstdio>

#include "core/error_sites.h"
#include "core/runtime_error.h"
#include "tools/standin/standin_messages.h"

namespace zuk::zuk_run {

std::string place_text(std::uint16_t segment, std::uint16_t offset) {
  const ErrorSite* site = find_error_site({segment, offset});
  return site != nullptr ? std::string(site->words) : "at an unknown place";
}

std::string explain_error_report(std::string_view message) {
  const auto report = standin::parse_error_report(message);
  // A report that cannot be parsed is quoted as it came, so its content is not lost.
  if (!report) return "an unreadable error report \"" + std::string(message) + "\"";
  char place[16];
  // Segment 0x1A and offset 0x2F give "001A:002F", nine characters that fit with their terminator.
  std::snprintf(place, sizeof place, "%04X:%04X", static_cast<unsigned>(report->segment),
                static_cast<unsigned>(report->offset));
  const int code = static_cast<int>(report->code);
  return "runtime error " + std::to_string(report->code) + " (" + error_code_text(code) + "): " +
         place_text(report->segment, report->offset) + " [place " + place + "]";
}

}  // namespace zuk::zuk_run
