/*
 * Turns the texts of the measuring options into a checked SegmentPlan. plan_of starts from the
 * struct's defaults, puts in those of the chosen measure, then hands the given texts to
 * parse_portion and parse_at, which both read their numbers through proportion. A value that fails
 * its check ends in a SegmentError naming it, so a plan that is returned has its portion, points
 * and window count in range.
 */
#include "measure/segments/segment_plan.h"

#include <charconv>
#include <utility>

namespace zuk::zuk_run {
namespace {

std::optional<double> proportion(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fill the whole text, so 0.5x gives none. The negated range test also turns
  // away a NaN, which from_chars can read.
  if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
      !(value >= 0 && value <= 1)) {
    return std::nullopt;
  }
  return value;
}

}  // namespace

void parse_portion(const std::string& text, double& from, double& to) {
  const std::size_t colon = text.find(':');
  const std::optional<double> a =
      colon == std::string::npos ? std::nullopt : proportion(text.substr(0, colon));
  const std::optional<double> b =
      colon == std::string::npos ? std::nullopt : proportion(text.substr(colon + 1));
  if (!a || !b || !(*a < *b)) {
    throw SegmentError("--portion needs A:B, proportions with 0 <= A < B <= 1 (like 0.1:0.9), not \"" +
                     text + "\"");
  }
  // Assigned only after both halves pass, so a throw leaves the caller's values as they were.
  from = *a;
  to = *b;
}

void parse_at(const std::string& text, std::vector<double>& at, std::vector<std::string>& texts) {
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = text.find(',', begin);
    const std::string item = text.substr(begin, comma == std::string::npos ? comma : comma - begin);
    const std::optional<double> p = proportion(item);
    // An empty item fails too, so a trailing comma, as in "0.2,", is an error.
    if (!p) {
      throw SegmentError("--at needs proportions from 0 to 1 separated by commas (like 0.2,0.5,0.8), not \"" +
                       text + "\"");
    }
    // Compared as numbers: 0.5,0.50 is refused although the texts differ.
    for (const double q : at) {
      if (q == *p) throw SegmentError("--at names the proportion " + item + " twice");
    }
    at.push_back(*p);
    texts.push_back(item);
    if (comma == std::string::npos) return;
    begin = comma + 1;
  }
}

Measure measure_of(const std::string& text) {
  if (text == "frames") return Measure::FRAMES;
  if (text == "points") return Measure::POINTS;
  if (text == "average") return Measure::AVERAGE;
  throw SegmentError("--measure is frames, points or average, not \"" + text + "\"");
}

SegmentPlan plan_of(Measure measure, const std::optional<std::string>& portion, const std::optional<std::string>& at,
                    int windows, SegmentFilter filter) {
  SegmentPlan plan;
  plan.measure = measure;
  if (plan.measure == Measure::AVERAGE) {
    plan.portion_from = 0.1;
    plan.portion_to = 0.9;
  }
  if (portion) parse_portion(*portion, plan.portion_from, plan.portion_to);
  if (plan.measure == Measure::POINTS) parse_at(at.value_or("0.2,0.5,0.8"), plan.at, plan.at_texts);
  // Checked whatever the measure, even where the plan takes no average.
  if (windows < 1 || windows > WINDOWS_MAX) {
    throw SegmentError("--windows takes 1 to " + std::to_string(WINDOWS_MAX) + " windows, not " +
                       std::to_string(windows));
  }
  plan.windows = windows;
  plan.filter = std::move(filter);
  return plan;
}

}  // namespace zuk::zuk_run
