// zuk-run's option table against what else spells its options: the shell
// completions in completions/, which are kept as files and read here the
// way the shells read them, the parser and the help text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tools/zuk_run/cli/option_suggest.h"
#include "tools/zuk_run/cli/option_table.h"
#include "tools/zuk_run/cli/zuk_run_options.h"

namespace zuk::zuk_run_test {
namespace {

namespace fs = std::filesystem;
using zuk_run::OptionSpec;
using zuk_run::ValueCompletion;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : " ") + word;
  return text;
}

// How a completion treats an option: whether it knows the option takes a
// value, what it then offers, and whether it offers the option again.
struct Completed {
  bool takes_value = false;
  std::vector<std::string> choices;  // the words offered, in the file's order
  // "file", "folder", "program", "tiers", "none", "choices", "choices or files" or what the file says
  std::string action;
  bool repeatable = false;
};

using CompletedOptions = std::map<std::string, Completed>;

std::string expected_action(const OptionSpec& option) {
  if (!option.choices.empty()) return option.completion == ValueCompletion::file ? "choices or files" : "choices";
  switch (option.completion) {
    case ValueCompletion::none: return "none";
    case ValueCompletion::file: return "file";
    case ValueCompletion::folder: return "folder";
    case ValueCompletion::program: return "program";
    case ValueCompletion::textgrid_tiers: return "tiers";
  }
  return "?";
}

// What a completion offers against the table, every difference in words;
// empty when they agree. `knows_repeats`: the shell keeps an option from
// being offered twice unless told it may be.
std::vector<std::string> differences(const std::string& file, const CompletedOptions& completed, bool knows_repeats) {
  std::vector<std::string> found;
  std::set<std::string> in_table;
  for (const OptionSpec& option : zuk_run::option_table()) {
    for (const std::string& name : option.names()) {
      in_table.insert(name);
      const auto it = completed.find(name);
      if (it == completed.end()) {
        found.push_back(file + " lacks " + name);
        continue;
      }
      const Completed& c = it->second;
      if (c.takes_value != option.takes_value()) {
        found.push_back(file + " has " + name + (c.takes_value ? " take a value" : " take no value") +
                        "; in zuk-run it " + (option.takes_value() ? "takes " + option.metavar : "takes none"));
        continue;
      }
      if (!option.takes_value()) continue;
      if (c.action != expected_action(option)) {
        found.push_back(file + " completes the value of " + name + " as " + c.action + ", not as " +
                        expected_action(option));
      } else if (!option.choices.empty() && c.choices != option.choices) {
        found.push_back(file + " offers " + joined(c.choices) + " for " + name + ", not " + joined(option.choices));
      }
      if (knows_repeats && c.repeatable != option.repeatable) {
        found.push_back(file + (c.repeatable ? " offers " + name + " again; zuk-run takes only its last one"
                                             : " offers " + name + " only once; zuk-run takes every one"));
      }
    }
  }
  for (const auto& [name, c] : completed) {
    if (!in_table.contains(name)) found.push_back(file + " offers " + name + ", which zuk-run does not have");
  }
  return found;
}

// ---- bash: the two lists of option names and the `case $prev` branches.

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;) words.push_back(word);
  return words;
}

// The text between the double quotes after `lead` in `text`; empty when
// there is none.
std::string quoted_after(const std::string& text, const std::string& lead) {
  const std::size_t open = text.find(lead + "\"");
  if (open == std::string::npos) return "";
  const std::size_t from = open + lead.size() + 1;
  const std::size_t close = text.find('"', from);
  return close == std::string::npos ? "" : text.substr(from, close - from);
}

std::string bash_list(const std::string& script, const std::string& variable) {
  return quoted_after(script, "local " + variable + "=");
}

// `text` with every backslash that ends a line, the line end and the
// blanks after it taken out: one line of the shell's.
std::string joined_lines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      i += 2;
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      --i;
      continue;
    }
    out += text[i];
  }
  return out;
}

// Whether `name` is `prefix` and then one or more of `letters` ('-' too when
// `dashes`), the first a letter.
bool well_formed(const std::string& name, const std::string& prefix, bool dashes) {
  if (!name.starts_with(prefix) || name.size() == prefix.size()) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = c >= 'a' && c <= 'z';
    if (!(letter || (dashes && c == '-' && i > prefix.size()))) return false;
  }
  return true;
}

// zuk-run.bash completes an option from $with_value or $flags and a value
// by the branch of `case $prev` that names the option before it.
CompletedOptions read_bash(const std::string& script, std::vector<std::string>& problems) {
  const std::string file = "completions/zuk-run.bash";
  CompletedOptions completed;
  for (const std::string& name : words_of(bash_list(script, "with_value"))) completed[name].takes_value = true;
  for (const std::string& name : words_of(bash_list(script, "flags"))) {
    if (completed.contains(name)) problems.push_back(file + " has " + name + " in with_value and in flags");
    completed[name];
  }
  if (completed.empty()) problems.push_back(file + ": no with_value or flags list found");

  const std::size_t start = script.find("case $prev in");
  const std::size_t end = script.find("esac", start);
  if (start == std::string::npos || end == std::string::npos) {
    problems.push_back(file + ": no `case $prev in ... esac` found");
    return completed;
  }
  // A backslash ending a line continues the pattern on the next one.
  const std::string cases = joined_lines(script.substr(start + 13, end - start - 13));
  std::set<std::string> in_a_branch;
  for (std::size_t at = 0;;) {
    const std::size_t close = cases.find(')', at);
    const std::size_t body_end = cases.find(";;", close);
    if (close == std::string::npos || body_end == std::string::npos) break;
    const std::string body = cases.substr(close + 1, body_end - close - 1);
    Completed how;
    if (body.find("compgen -W \"") != std::string::npos) {
      how.action = body.find("compgen -f") != std::string::npos ? "choices or files" : "choices";
      how.choices = words_of(quoted_after(body, "compgen -W "));
    } else if (body.find("_zuk_run_tiers") != std::string::npos) {
      how.action = "tiers";
    } else if (body.find("compgen -f") != std::string::npos) {
      how.action = "file";
    } else if (body.find("compgen -d") != std::string::npos) {
      how.action = "folder";
    } else if (body.find("compgen -c") != std::string::npos) {
      how.action = "program";
    } else {
      how.action = "none";
    }
    std::string pattern = cases.substr(at, close - at);
    std::replace(pattern.begin(), pattern.end(), '|', ' ');
    for (const std::string& name : words_of(pattern)) {
      if (!in_a_branch.insert(name).second) problems.push_back(file + " has two branches for " + name);
      const auto it = completed.find(name);
      if (it == completed.end() || !it->second.takes_value) {
        problems.push_back(file + " completes a value after " + name + ", which is not in with_value");
        continue;
      }
      how.takes_value = true;
      it->second = how;
    }
    at = body_end + 2;
  }
  // Without a branch bash would go on to offer options or files as the value.
  for (auto& [name, c] : completed) {
    if (c.takes_value && !in_a_branch.contains(name)) {
      problems.push_back(file + " has no `case $prev` branch for the value of " + name);
      c.action = "options or files";
    }
  }
  return completed;
}

// ---- zsh: the words given to _arguments, each an option's description.

// The words of a command as the shell makes them: quotes removed, a
// backslash-newline joining lines, and an unquoted {a,b} making one word
// of each alternative.
std::vector<std::string> shell_words(const std::string& text) {
  std::vector<std::string> words;
  std::vector<std::vector<std::string>> word;  // each part: its alternatives
  bool in_word = false;
  const auto add = [&](const std::string& piece) {
    if (word.empty() || word.back().size() != 1) word.push_back({""});
    word.back()[0] += piece;
    in_word = true;
  };
  const auto finish = [&] {
    if (!in_word) return;
    std::vector<std::string> expanded = {""};
    for (const auto& alternatives : word) {
      std::vector<std::string> next;
      for (const std::string& head : expanded) {
        for (const std::string& tail : alternatives) next.push_back(head + tail);
      }
      expanded = next;
    }
    words.insert(words.end(), expanded.begin(), expanded.end());
    word.clear();
    in_word = false;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\' && i + 1 < text.size()) {
      if (text[++i] != '\n') add(std::string(1, text[i]));
    } else if (c == '\'') {
      const std::size_t close = text.find('\'', i + 1);
      add(text.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '"') {
      const std::size_t close = text.find('"', i + 1);
      add(text.substr(i + 1, close - i - 1));
      i = close;
    } else if (c == '{' && text.find('}', i) != std::string::npos) {
      const std::size_t close = text.find('}', i);
      std::vector<std::string> alternatives;
      std::istringstream in(text.substr(i + 1, close - i - 1));
      for (std::string alternative; std::getline(in, alternative, ',');) alternatives.push_back(alternative);
      word.push_back(alternatives);
      word.push_back({""});
      in_word = true;
      i = close;
    } else if (c == ' ' || c == '\t' || c == '\n') {
      finish();
    } else {
      add(std::string(1, c));
    }
  }
  finish();
  return words;
}

// The text of `entry` from `at` up to the first unescaped `stop`, escapes
// removed; `at` is left on `stop`.
std::string up_to(const std::string& entry, std::size_t& at, char stop) {
  std::string text;
  for (; at < entry.size() && entry[at] != stop; ++at) {
    if (entry[at] == '\\' && at + 1 < entry.size()) ++at;
    text += entry[at];
  }
  return text;
}

// The body of the function `name` the script defines ("name() {" to the
// first line that is "}"); empty when it defines none.
std::string function_body(const std::string& script, const std::string& name) {
  const std::size_t open = script.find("\n" + name + "() {\n");
  if (name.empty() || open == std::string::npos) return "";
  const std::size_t from = open + name.size() + 6;
  const std::size_t close = script.find("\n}\n", from);
  return close == std::string::npos ? "" : script.substr(from, close - from + 1);
}

// _zuk-run hands _arguments one description per option:
// "(EXCLUDED)*NAME[DESCRIPTION]:MESSAGE:ACTION", all but NAME optional.
CompletedOptions read_zsh(const std::string& script, std::vector<std::string>& problems) {
  const std::string file = "completions/_zuk-run";
  CompletedOptions completed;
  const std::size_t start = script.find("_arguments");
  if (start == std::string::npos) {
    problems.push_back(file + ": no _arguments found");
    return completed;
  }
  const std::vector<std::string> words = shell_words(script.substr(start));
  for (std::size_t w = 1; w < words.size(); ++w) {
    const std::string& entry = words[w];
    if (entry == "-s" || entry == "-S" || entry == "-C") continue;  // _arguments' own switches
    std::size_t at = 0;
    if (entry[at] == '(') at = entry.find(')') + 1;
    Completed how;
    if (at < entry.size() && entry[at] == '*') {
      how.repeatable = true;
      ++at;
    }
    if (at >= entry.size() || entry[at] != '-') continue;  // the recordings, not an option
    std::string name;
    while (at < entry.size() && entry[at] != '[' && entry[at] != ':') name += entry[at++];
    if (at < entry.size() && entry[at] == '[') {
      ++at;
      up_to(entry, at, ']');
      ++at;
    }
    if (at < entry.size() && entry[at] == ':') {
      how.takes_value = true;
      ++at;
      up_to(entry, at, ':');  // the message
      const std::string action = at < entry.size() ? entry.substr(at + 1) : "";
      if (action.empty()) {
        how.action = "none";
      } else if (action.front() == '(' && action.back() == ')') {
        how.action = "choices";
        how.choices = words_of(action.substr(1, action.size() - 2));
      } else if (action == "_files -/") {
        how.action = "folder";
      } else if (action == "_files") {
        how.action = "file";
      } else if (action == "_zuk_run_tiers") {
        how.action = "tiers";
      } else if (const std::string body = function_body(script, action); !body.empty()) {
        // A function of the file's own: the words it adds, and its files.
        const bool files = body.find("_files") != std::string::npos;
        const std::size_t added = body.find("compadd -- ");
        if (added != std::string::npos) {
          how.choices = words_of(body.substr(added + 11, body.find('\n', added) - added - 11));
          how.action = files ? "choices or files" : "choices";
        } else {
          how.action = files ? "file" : action;
        }
      } else {
        how.action = action;
      }
    }
    if (completed.contains(name)) problems.push_back(file + " has two descriptions for " + name);
    completed[name] = how;
  }
  // zsh completes a program's path as it completes any file.
  for (const OptionSpec& option : zuk_run::option_table()) {
    if (option.completion != ValueCompletion::program || !option.choices.empty()) continue;
    for (const std::string& name : option.names()) {
      if (const auto it = completed.find(name); it != completed.end() && it->second.action == "file") {
        it->second.action = "program";
      }
    }
  }
  return completed;
}

std::string listed(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += "\n  " + problem;
  return text;
}

TEST(ZukRunOptionTable, BashCompletionOffersEveryOptionAndItsValues) {
  const std::string file = "completions/zuk-run.bash";
  const std::string script = read_text(fs::path(ZUK_SOURCE_DIR) / file);
  ASSERT_FALSE(script.empty()) << file;
  std::vector<std::string> problems;
  const CompletedOptions completed = read_bash(script, problems);
  // bash offers every option again: it does not track repeats.
  for (const std::string& d : differences(file, completed, false)) problems.push_back(d);
  EXPECT_TRUE(problems.empty()) << "against tools/zuk_run/option_table.cpp:" << listed(problems);
}

TEST(ZukRunOptionTable, ZshCompletionOffersEveryOptionAndItsValues) {
  const std::string file = "completions/_zuk-run";
  const std::string script = read_text(fs::path(ZUK_SOURCE_DIR) / file);
  ASSERT_FALSE(script.empty()) << file;
  std::vector<std::string> problems;
  const CompletedOptions completed = read_zsh(script, problems);
  for (const std::string& d : differences(file, completed, true)) problems.push_back(d);
  EXPECT_TRUE(problems.empty()) << "against tools/zuk_run/option_table.cpp:" << listed(problems);
}

// The readers themselves, on completions with known faults: else a reader
// that finds nothing wrong in anything would pass the tests above.
TEST(ZukRunOptionTable, CompletionReadersFindWhatIsMissingOrWrong) {
  const std::string bash = read_text(fs::path(ZUK_SOURCE_DIR) / "completions/zuk-run.bash");
  const std::string zsh = read_text(fs::path(ZUK_SOURCE_DIR) / "completions/_zuk-run");
  struct Case {
    std::string name;
    bool is_zsh;
    std::string from, to;  // the fault: `from` replaced by `to`
    std::string said;
  };
  const Case cases[] = {
      {"bash without --fft", false, "\n    --fft --preemphasis", "\n    --preemphasis",
       "completions/zuk-run.bash completes a value after --fft, which is not in with_value"},
      {"bash without --textgrid", false, "--textgrid --tier", "--tier", "completions/zuk-run.bash lacks --textgrid"},
      {"bash with a switch unknown", false, "--keep-going -v", "--keep-going --dry-run -v",
       "completions/zuk-run.bash offers --dry-run, which zuk-run does not have"},
      {"bash with a wrong choice", false, "\"1024 2048 4096\"", "\"1024 2048 8192\"",
       "completions/zuk-run.bash offers 1024 2048 8192 for --fft, not 1024 2048 4096"},
      {"bash completing --tier as files", false, "    --tier)\n      _zuk_run_tiers \"$with_value\"; return ;;\n", "",
       "completions/zuk-run.bash has no `case $prev` branch for the value of --tier"},
      {"bash offering no tier", false, "_zuk_run_tiers \"$with_value\"; return", "return",
       "completions/zuk-run.bash completes the value of --tier as none, not as tiers"},
      {"bash without --textgrid auto", false, "COMPREPLY=($(compgen -W \"auto\" -- \"$cur\") $(compgen -f",
       "COMPREPLY=($(compgen -f", "completions/zuk-run.bash completes the value of --textgrid as file, not as "
       "choices or files"},
      {"bash completing --out-dir as files", false, "compgen -d", "compgen -f",
       "completions/zuk-run.bash completes the value of --out-dir as file, not as folder"},
      {"zsh without --fft", true, "'--fft[transform size]:points:(1024 2048 4096)' \\\n", "",
       "completions/_zuk-run lacks --fft"},
      {"zsh without -v", true, "{-v,--verbose}", "--verbose", "completions/_zuk-run lacks -v"},
      {"zsh with a choice missing", true, "(frames points average)", "(frames points)",
       "completions/_zuk-run offers frames points for --measure, not frames points average"},
      {"zsh with --csv taking a value", true, "--csv[CSV with a header row instead of zuk'\"'\"'s lines]",
       "--csv[CSV with a header row]:how:", "completions/_zuk-run has --csv take a value; in zuk-run it takes none"},
      {"zsh with --range once", true, "'*--range", "'--range",
       "completions/_zuk-run offers --range only once; zuk-run takes every one"},
      {"zsh without --textgrid auto", true, ":TextGrid:_zuk_run_textgrid", ":TextGrid:_files",
       "completions/_zuk-run completes the value of --textgrid as file, not as choices or files"},
      {"zsh offering another word for --textgrid", true, "compadd -- auto", "compadd -- all",
       "completions/_zuk-run offers all for --textgrid, not auto"},
      {"zsh offering no tier", true, ":tier:_zuk_run_tiers", ":tier:",
       "completions/_zuk-run completes the value of --tier as none, not as tiers"},
      {"zsh completing --manifest as nothing", true, ":manifest:_files",
       ":manifest:", "completions/_zuk-run completes the value of --manifest as none, not as file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string script = c.is_zsh ? zsh : bash;
    const std::size_t at = script.find(c.from);
    ASSERT_NE(at, std::string::npos) << c.from;
    script.replace(at, c.from.size(), c.to);
    std::vector<std::string> problems;
    const CompletedOptions completed = c.is_zsh ? read_zsh(script, problems) : read_bash(script, problems);
    for (const std::string& d :
         differences(c.is_zsh ? "completions/_zuk-run" : "completions/zuk-run.bash", completed, c.is_zsh)) {
      problems.push_back(d);
    }
    EXPECT_NE(std::find(problems.begin(), problems.end(), c.said), problems.end()) << listed(problems);
  }
}

// The parser knows exactly the table's names, and which of them take a value.
TEST(ZukRunOptionTable, ParserKnowsEveryNameOfTheTableAndNoOther) {
  for (const OptionSpec& option : zuk_run::option_table()) {
    for (const std::string& name : option.names()) {
      SCOPED_TRACE(name);
      if (option.takes_value()) {
        try {
          zuk_run::parse_options({name});
          ADD_FAILURE() << "no value asked for";
        } catch (const zuk_run::UsageError& e) {
          EXPECT_EQ(std::string(e.what()), name + " needs a value");
        }
      } else {
        EXPECT_NO_THROW(zuk_run::parse_options({name, "--version"}));
      }
      if (option.takes_value() && name == option.short_name) continue;  // "-ox" is -o with "x"
      const std::string longer = name + "x";
      try {
        zuk_run::parse_options({longer, "x.wav", "--help"});
        ADD_FAILURE() << longer << " taken";
      } catch (const zuk_run::UsageError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("unknown option " + longer, 0), 0u) << e.what();
      }
    }
  }
}

TEST(ZukRunOptionTable, NamesAreWellFormedAndUnique) {
  std::set<std::string> seen;
  for (const OptionSpec& option : zuk_run::option_table()) {
    SCOPED_TRACE(option.name());
    EXPECT_TRUE(option.long_name.empty() || well_formed(option.long_name, "--", true));
    EXPECT_TRUE(option.short_name.empty() || (option.short_name.size() == 2 && well_formed(option.short_name, "-", false)));
    EXPECT_FALSE(option.help.empty());
    if (!option.takes_value()) {
      EXPECT_TRUE(option.choices.empty() && option.completion == ValueCompletion::none && !option.repeatable);
    }
    for (const std::string& name : option.names()) EXPECT_TRUE(seen.insert(name).second) << "twice: " << name;
    EXPECT_EQ(zuk_run::find_option(option.name()), &option);
  }
}

TEST(ZukRunOptionTable, HelpShowsEveryOptionApartFromItsHelpWithinSeventyNineColumns) {
  const std::string help = zuk_run::help_text();
  for (const OptionSpec& option : zuk_run::option_table()) {
    std::string entry = "\n  " + option.short_name;
    if (!option.long_name.empty()) entry += (option.short_name.empty() ? "" : ", ") + option.long_name;
    if (option.takes_value()) entry += " " + option.metavar;
    // Its help two spaces after it, or (a long usage) on the next line.
    EXPECT_TRUE(help.find(entry + "  ") != std::string::npos || help.find(entry + "\n ") != std::string::npos)
        << entry.substr(1);
  }
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), 79u) << line;
}

TEST(ZukRunOptionTable, SuggestionsComeFromTheTable) {
  struct Case {
    std::string given;
    std::string nearest;  // empty: none
  };
  const Case cases[] = {
      {"--textgrd", "--textgrid"},
      {"--ff", "--fft"},
      {"--keep-gong", "--keep-going"},
      {"--verbos", "--verbose"},
      {"--in-proces", "--in-process"},
      {"--windos", "--window"},
      {"-x", ""},
      {"--nothing-like-it", ""},
      // Ties go to the name first in byte order, not in the table's order.
      {"--stard", "--shard"},
      {"--scal", "--cal"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    EXPECT_EQ(zuk_run::nearest_option(c.given).value_or(""), c.nearest);
  }
}

}  // namespace
}  // namespace zuk::zuk_run_test
