/*
 * Finds a likely intended option in two passes over the known names: first the smallest edit
 * distance within a limit set by the name's length, then a unique beginning. The one-argument form
 * builds the list from the option table, and its order settles ties.
 */
#include "tools/zuk_run/cli/option_suggest.h"

#include <algorithm>
#include <cstddef>

#include "tools/zuk_run/cli/option_table.h"

namespace zuk::zuk_run {
namespace {

std::string_view without_dashes(std::string_view name) {
  while (!name.empty() && name.front() == '-') name.remove_prefix(1);
  return name;
}

// Edits from a to b, counting a swap of two neighbours as one edit.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // d[i][j] holds the edits from the first i letters of a to the first j of b. For "windwo" and
  // "window" the swap takes d[4][4] + 1 = 1, where substitutions alone would cost 2.
  const std::size_t n = a.size(), m = b.size();
  std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
  for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= n; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[n][m];
}

}  // namespace

std::optional<std::string> nearest_option(std::string_view given,
                                          const std::vector<std::string>& known) {
  const std::string_view word = without_dashes(given);
  if (word.empty()) return std::nullopt;

  std::optional<std::string> best;
  std::size_t best_distance = 0;
  for (const std::string& name : known) {
    const std::string_view candidate = without_dashes(name);
    const std::size_t distance = edit_distance(word, candidate);
    // Integer division: "window" allows 2 edits, "csv" 1 and "at" none.
    const std::size_t allowed = candidate.size() / 3;  // none for "o" or "j"
    if (distance <= allowed && (!best || distance < best_distance)) {
      best = name;
      best_distance = distance;
    }
  }
  if (best) return best;

  // "calib" is 4 edits from "calibrate", which allows 3, so only this pass finds it. "meas" begins
  // both "measure" and "measures" and gives nothing.
  if (word.size() < 3) return std::nullopt;
  std::optional<std::string> only_start;
  for (const std::string& name : known) {
    if (!without_dashes(name).starts_with(word)) continue;
    if (only_start) return std::nullopt;  // the start of several: no guess
    only_start = name;
  }
  return only_start;
}

std::optional<std::string> nearest_option(std::string_view given) {
  // The order decides ties; it is the one zuk-run has always answered with.
  std::vector<std::string> with_value, switches;
  for (const OptionSpec& option : option_table()) {
    for (const std::string& name : option.names()) (option.takes_value() ? with_value : switches).push_back(name);
  }
  std::sort(with_value.begin(), with_value.end());
  std::sort(switches.begin(), switches.end());
  // "--cav" is one edit from both "--cal" and "--csv"; the value-taking "--cal" comes first and
  // wins.
  with_value.insert(with_value.end(), switches.begin(), switches.end());
  return nearest_option(given, with_value);
}

}  // namespace zuk::zuk_run
