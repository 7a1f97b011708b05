// The command line of the benchmark drivers: options "--name value", then
// "--" and the command that runs zuk (zuk itself, or zuk behind a
// measuring wrapper such as /usr/bin/time).
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuk::bench {

struct DriverArgs {
  std::map<std::string, std::string> options;  // without the leading "--"
  std::vector<std::string> command;

  // The option's value; throws std::invalid_argument when it is missing.
  const std::string& need(const std::string& name) const;
  std::string get(const std::string& name, const std::string& fallback) const;
  double number(const std::string& name, double fallback) const;
};

// Throws std::invalid_argument for an option without a value or a missing
// command.
DriverArgs parse_driver_args(int argc, char** argv);

}  // namespace zuk::bench
