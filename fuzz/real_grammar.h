// An independent check of the text form of a real that zuk accepts from the
// host and from the calibration file, written as a state machine so that it
// shares nothing with the parser it checks:
//
//   blank* [+-]? ( digit+ [. digit*] | . digit+ ) ( [Ee] [+-]? digit+ )?
//
// in full, with an exponent of magnitude below 4999 (leading zeros allowed).
#pragma once

#include <string_view>

namespace zuk::fuzz {

bool is_real_text(std::string_view text);

}  // namespace zuk::fuzz
