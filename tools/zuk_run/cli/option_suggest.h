// The nearest known option to a mistyped one, for "did you mean --window?".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zuk::zuk_run {

// The known option closest to `given`, or nullopt when none is close enough
// to be a likely typo. Leading dashes are not counted ("-window" finds
// "--window"). Close enough: at most one edit per three letters of the
// known name (so a one-letter name only by its dashes), an edit being an insertion, a deletion, a
// substitution or two neighbours swapped; or `given` is the start of only
// one known name and has at least three letters ("--calib"). Ties go to the
// earlier name in `known`.
//     "--windwo" -> "--window"   "--hihg" -> "--high"   "-csv" -> "--csv"
//     "--calib"  -> "--calibrate"   "--foo" -> none   "--x" -> none
std::optional<std::string> nearest_option(std::string_view given,
                                          const std::vector<std::string>& known);

// The nearest of zuk-run's options (option_table.h), long and short names
// alike: those taking a value first, then the switches, each in byte order.
std::optional<std::string> nearest_option(std::string_view given);

}  // namespace zuk::zuk_run
