/*
 * Builds one sentence from the code and place of an error. A report message is parsed first and
 * then takes the same path as zuk-run's own errors, so both read alike.
 */
#include "tools/zuk_run/jobs/zuk_report_text.h"

#include <cstdio>

#include "core/error_sites.h"
#include "core/runtime_error.h"
#include "tools/standin/standin_messages.h"

namespace zuk::zuk_run {

std::string place_text(std::uint16_t segment, std::uint16_t offset) {
  const ErrorSite* site = find_error_site({segment, offset});
  return site != nullptr ? std::string(site->words) : "at an unknown place";
}

std::string explain_runtime_error(int code, std::uint16_t segment, std::uint16_t offset) {
  // Four hex digits, a colon and four more fill 9 bytes plus the closing null: segment 4 and
  // offset 2 give "0004:0002".
  char place[16];
  std::snprintf(place, sizeof place, "%04X:%04X", static_cast<unsigned>(segment), static_cast<unsigned>(offset));
  return "runtime error " + std::to_string(code) + " (" + error_code_text(code) + "): " + place_text(segment, offset) +
         " [place " + place + "]";
}

std::string explain_error_report(std::string_view message) {
  const auto report = standin::parse_error_report(message);
  if (!report) return "an unreadable error report \"" + std::string(message) + "\"";
  return explain_runtime_error(static_cast<int>(report->code), report->segment, report->offset);
}

}  // namespace zuk::zuk_run
