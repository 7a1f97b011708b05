#include "measure/formats/host_replies.h"

#include <cmath>
#include <cstdio>

#include "core/number_text.h"
#include "core/precision.h"

namespace zuk::zuk_run {

std::optional<double> zuk_number(std::string_view text) {
  Extended value = 0;
  if (!parse_real(text, value)) return std::nullopt;
  const double stored = to_double(value);
  if (!std::isfinite(stored)) return std::nullopt;
  return stored;
}

std::string exact_reply(double value) {
  // %.17g always identifies a double when read directly; zuk reads through
  // extended precision first, so a rare text needs a digit or two more.
  char text[64];
  for (int digits = 1; digits <= 40; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    const std::optional<double> back = zuk_number(text);
    if (back && *back == value) return text;
  }
  std::snprintf(text, sizeof text, "%.40g", value);
  return text;
}

std::string sample_ms_reply(int rate_hz) {
  return exact_reply(1000.0 / static_cast<double>(rate_hz));
}

std::string longest_window_reply(double sample_ms) {
  return exact_reply(to_double(ext(1024) * ext(sample_ms)));  // exact: a power of two
}

}  // namespace zuk::zuk_run
