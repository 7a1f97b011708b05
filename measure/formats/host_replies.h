// The texts zuk-run sends as the host's replies. zuk parses a numeric reply
// by a strict grammar (digits, an optional point, an optional exponent; no
// "inf", "nan" or trailing blank) into extended precision and stores it as
// a double, so every reply here is checked to come back as the very double
// it stands for.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zuk::zuk_run {

// The shortest decimal text that zuk reads back as exactly `value`
// (a finite double); "0.125" for 0.125, "0.045351473922902494" for 1000/22050.
std::string exact_reply(double value);

// The reply to "sample_ms?" for a sampling rate in Hz: 1000 / rate.
std::string sample_ms_reply(int rate_hz);

// The longest window zuk accepts, 1024 sampling periods, as a reply to its
// window prompt; `sample_ms` as zuk holds it.
std::string longest_window_reply(double sample_ms);

// The value zuk reads from `text`, or nullopt when zuk would not take it as
// a number (it would silently use 0) or when it does not fit a double.
std::optional<double> zuk_number(std::string_view text);

}  // namespace zuk::zuk_run
