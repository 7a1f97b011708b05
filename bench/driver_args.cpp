/*
 * Splits a driver's argv into a name-to-value map and the command after "--", then answers lookups
 * from that map. parse_driver_args has to fill it before need, get and number can find anything;
 * values stay text until number converts one.
 */
#include "bench/driver_args.h"

#include <cstdlib>

namespace zuk::bench {

const std::string& DriverArgs::need(const std::string& name) const {
  const auto found = options.find(name);
  if (found == options.end()) throw std::invalid_argument("--" + name + " is missing");
  return found->second;
}

std::string DriverArgs::get(const std::string& name, const std::string& fallback) const {
  const auto found = options.find(name);
  return found == options.end() ? fallback : found->second;
}

double DriverArgs::number(const std::string& name, double fallback) const {
  const auto found = options.find(name);
  if (found == options.end()) return fallback;
  char* end = nullptr;
  const double value = std::strtod(found->second.c_str(), &end);
  // Text that strtod can't use up whole is refused: "20ms" stops at the m, and an empty value
  // leaves end at its start.
  if (end == found->second.c_str() || *end != '\0') throw std::invalid_argument("--" + name + " needs a number");
  return value;
}

DriverArgs parse_driver_args(int argc, char** argv) {
  DriverArgs args;
  int i = 1;
  for (; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") {
      ++i;
      break;
    }
    if (!word.starts_with("--") || i + 1 >= argc) throw std::invalid_argument("bad option " + word);
    // The increment also steps over the value; a repeated name keeps its last one.
    args.options[word.substr(2)] = argv[++i];
  }
  for (; i < argc; ++i) args.command.emplace_back(argv[i]);
  if (args.command.empty()) throw std::invalid_argument("no command after --");
  return args;
}

}  // namespace zuk::bench
