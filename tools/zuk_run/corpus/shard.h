// Shares of a list of recordings for runs on many machines: run I of N
// measures share I, with no coordination between the runs, so every run
// must compute the same shares from the same list.
//
//   parse_shard("3/8") -> {3, 8}
//   parse_shard("0/4"), parse_shard("5/4"), parse_shard("a/b"),
//   parse_shard("1/0"), parse_shard("2") -> std::invalid_argument
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zuk::zuk_run {

struct Shard {
  std::size_t index = 1;  // 1..count
  std::size_t count = 1;
};

// "I/N" with whole numbers 1 <= I <= N. Throws std::invalid_argument with
// the reason, a phrase that reads after the option's name.
Shard parse_shard(const std::string& text);

// The positions (0-based, ascending) of the entries in `shard`.
// When every size is known the entries are balanced by size: largest
// first (ties: earlier entry first), each to the share with the smallest
// total so far (ties: the lower share). When any size is unknown, entry k
// goes to share k mod N + 1. Either way each entry lies in exactly one of
// the N shares.
std::vector<std::size_t> shard_members(const std::vector<std::optional<std::uintmax_t>>& sizes,
                                       const Shard& shard);

}  // namespace zuk::zuk_run
