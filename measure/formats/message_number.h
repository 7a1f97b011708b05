// A number as zuk-run's messages show it: six significant digits, without
// trailing zeros ("22.05", "0.0453515", "1e+06").
#pragma once

#include <cstdio>
#include <string>

namespace zuk::zuk_run {

inline std::string message_number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

}  // namespace zuk::zuk_run
