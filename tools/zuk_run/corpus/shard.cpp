/*
 * Reads a share such as 2/8 and picks the entries that belong to it. Each run works out the
 * placement of all entries by itself and keeps its own share, so the result must depend on nothing
 * but the sizes, their order and the number of shares. Ties are settled by position for that
 * reason.
 */
#include "tools/zuk_run/corpus/shard.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <numeric>
#include <queue>
#include <utility>
#include <stdexcept>

namespace zuk::zuk_run {
namespace {

// Far beyond any cluster; keeps the per-share totals a small table.
constexpr std::size_t SHARD_COUNT_MAX = 1'000'000;

// The whole text must be digits: "", "+2", " 2" and "2x" are refused, as is a number too large for
// size_t.
std::optional<std::size_t> whole_number(const std::string& text) {
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return {};
  return value;
}

}  // namespace

Shard parse_shard(const std::string& text) {
  const std::size_t slash = text.find('/');
  const std::optional<std::size_t> index =
      slash == std::string::npos ? std::nullopt : whole_number(text.substr(0, slash));
  const std::optional<std::size_t> count =
      slash == std::string::npos ? std::nullopt : whole_number(text.substr(slash + 1));
  if (!index || !count) {
    throw std::invalid_argument("needs I/N, two whole numbers like 2/8 (share 2 of 8), not \"" +
                                text + "\"");
  }
  // Tested before the index, whose message would otherwise offer the range 1/0 .. 0/0.
  if (*count == 0) throw std::invalid_argument("needs at least one share (N >= 1), not \"" + text + "\"");
  if (*count > SHARD_COUNT_MAX) {
    throw std::invalid_argument("takes at most " + std::to_string(SHARD_COUNT_MAX) + " shares, not " +
                                std::to_string(*count));
  }
  if (*index == 0 || *index > *count) {
    throw std::invalid_argument("counts shares from 1 to N: " + text + " is not one of 1/" +
                                std::to_string(*count) + " .. " + std::to_string(*count) + "/" +
                                std::to_string(*count));
  }
  return {*index, *count};
}

std::vector<std::size_t> shard_members(const std::vector<std::optional<std::uintmax_t>>& sizes,
                                       const Shard& shard) {
  // Needs an index of at least 1, as parse_shard ensures; 0 would wrap around.
  const std::size_t wanted = shard.index - 1;
  std::vector<std::size_t> members;
  // One unknown size changes the rule for the whole list, so all runs must see the same sizes. By
  // position, share 2 of 3 over 5 entries gets positions 1 and 4.
  const bool sizes_known =
      std::all_of(sizes.begin(), sizes.end(), [](const auto& s) { return s.has_value(); });
  if (!sizes_known) {
    for (std::size_t k = wanted; k < sizes.size(); k += shard.count) members.push_back(k);
    return members;
  }
  std::vector<std::size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so that entries of equal size keep their order on every machine.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return *sizes[a] > *sizes[b]; });
  // The lightest share on top, the lower share first among equals: a heap,
  // so that many entries over many shares stay quick.
  using Share = std::pair<std::uintmax_t, std::size_t>;  // total, share
  std::priority_queue<Share, std::vector<Share>, std::greater<>> lightest;
  for (std::size_t s = 0; s < shard.count; ++s) lightest.emplace(0, s);
  // All shares are filled, not just the wanted one, since each choice depends on the totals so
  // far. Sizes 4, 9, 5, 4 over two shares: 9 goes to the first, 5 and the earlier 4 to the second;
  // at 9 against 9 the last 4 goes to the first. The shares are positions {1, 3} and {0, 2}.
  for (const std::size_t k : order) {
    // A copy, as pop removes the element that top refers to.
    auto [total, s] = lightest.top();
    lightest.pop();
    if (s == wanted) members.push_back(k);
    lightest.emplace(total + *sizes[k], s);
  }
  // Members were added by falling size; the caller is promised ascending positions.
  std::sort(members.begin(), members.end());
  return members;
}

}  // namespace zuk::zuk_run
