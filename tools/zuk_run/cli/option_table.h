// zuk-run's options, each spelled once. The parser takes from here which
// names exist and which take a value, --help its option lines (and so the
// man page, which help2man makes from --help), the suggestions for a mistyped
// name the names, and a test holds both shell completions against it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zuk::zuk_run {

// The paragraphs of --help the options are listed in, in this order.
enum class HelpGroup {
  recording,
  analysis,
  beyond_host,
  measures,
  calibration,
  segments,
  output,
  many_recordings,
  other,
};

// What a shell completes an option's value with when the option has no
// `choices`, or besides them.
enum class ValueCompletion {
  none,  // a number, a label, a pattern: nothing to offer
  file,
  folder,
  program,  // bash offers command names, zsh files
  textgrid_tiers,  // the interval tiers of the TextGrid on the command line
};

struct OptionSpec {
  std::string long_name = {};   // "--window"; empty for -o and -j
  std::string short_name = {};  // "-v"; empty when there is none
  std::string metavar = {};     // the value in --help; empty: a switch, which takes none
  // The values the completions offer: all of them when they are fixed
  // (--measure), else the named ones besides a number (--split auto) or
  // besides the completion's files (--textgrid auto).
  std::vector<std::string> choices = {};
  ValueCompletion completion = ValueCompletion::none;
  bool repeatable = false;  // every use counts (--range); else the last one does
  HelpGroup group = HelpGroup::other;
  std::string help = {};  // --help's lines for it, split by '\n', without their indent

  bool takes_value() const { return !metavar.empty(); }
  // The long name, or the short one when there is no long one: "-o".
  const std::string& name() const { return long_name.empty() ? short_name : long_name; }
  // The short name first, as --help shows them: {"-v", "--verbose"}.
  std::vector<std::string> names() const;
};

// Every option, in the order --help lists them.
const std::vector<OptionSpec>& option_table();

// The option called `name` (long or short, exactly), or nullptr.
const OptionSpec* find_option(std::string_view name);

// The heading --help puts over a group, ending in ':'.
std::string_view help_group_heading(HelpGroup group);

// The option paragraphs of --help: each group's heading and its options,
// the groups separated by an empty line, the last one ending in '\n'.
std::string options_help();

}  // namespace zuk::zuk_run
