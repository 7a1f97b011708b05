/*
 * Decides whether a run works on segments, checks the options for them and turns them into a plan.
 * The check parses the option values only to see whether they are valid and drops the results,
 * reporting a bad one as a UsageError. The plan parses the same strings again and keeps them, and
 * it alone reads the segments file. A new rule about option combinations belongs in the check,
 * which runs without any file being read.
 */
#include "tools/zuk_run/cli/segment_options.h"

#include "tools/zuk_run/output/plot.h"

namespace zuk::zuk_run {
namespace {

// `check` with a SegmentError turned into the wrong command line it is.
template <class Check>
auto as_usage(Check&& check) {
  // The deduced return type lets this wrap a check whose value is used, as with measure_of, as
  // well as one that returns nothing.
  try {
    return check();
  } catch (const SegmentError& e) {
    throw UsageError(e.what());
  }
}

}  // namespace

bool segment_mode(const Options& o) {
  return o.textgrid || o.segments || !o.ranges.empty() || o.summary || o.plot;
}

void check_segment_options(const Options& o) {
  const bool source = o.textgrid || o.segments || !o.ranges.empty();
  const int sources = (o.textgrid ? 1 : 0) + (o.segments ? 1 : 0) + (o.ranges.empty() ? 0 : 1);
  if (sources > 1) throw UsageError("give one of --textgrid, --segments and --range");
  // Parsed before the source is looked at, so an unknown --measure is refused with or without
  // segments.
  const Measure measure = as_usage([&] { return measure_of(o.measure); });
  if (!source) {
    // The measure is compared by value, so an explicit --measure frames without segments passes
    // like one left out.
    if (o.tier || o.match || o.portion || o.at || o.summary || o.measure != "frames") {
      throw UsageError("--tier, --match, --measure, --portion, --at and --summary need segments: "
                       "--textgrid, --segments or --range");
    }
  }
  if ((o.tier) && !o.textgrid) throw UsageError("--tier needs --textgrid");
  if (o.match && o.ranges.size() > 0) throw UsageError("--match picks labels of --textgrid or --segments");
  if (o.textgrid && *o.textgrid != "auto" && o.recordings.size() > 1) {
    throw UsageError("--textgrid FILE goes with one recording; with several, --textgrid auto takes "
                     "NAME.TextGrid beside each NAME.wav");
  }
  if (o.at && measure != Measure::POINTS) throw UsageError("--at goes with --measure points");
  if (o.portion && measure == Measure::POINTS) {
    throw UsageError("--portion goes with --measure frames or average");
  }
  if (o.windows > WINDOWS_MAX) {
    throw UsageError("--windows takes 1 to " + std::to_string(WINDOWS_MAX) + " windows, not " +
                     std::to_string(o.windows));
  }
  // Here too 6 stands for "not given": --windows 6 passes with any measure, --windows 8 only with
  // average.
  if (o.windows != 6 && measure != Measure::AVERAGE) {
    throw UsageError("--windows goes with --measure average");
  }
  // A skipped recording would have no summary rows.
  if (segment_mode(o) && o.resume) {
    throw UsageError("--resume takes whole recordings: no --textgrid, --segments, --range, --summary or --plot");
  }
  // The shares' summary rows are joined; figures are drawn by a run that
  // measures.
  if (segment_mode(o) && o.merge && (!o.summary || o.plot)) {
    throw UsageError("--merge joins the summaries of segment runs: give --summary FILE, and no --plot");
  }
  if ((source || o.plot) && o.calibrate) {
    throw UsageError("--calibrate measures no segments: no --textgrid, --segments, --range or --plot");
  }
  if (o.plot) {
    try {
      check_plot_name(*o.plot);
    } catch (const PlotError& e) {
      throw UsageError(e.what());
    }
  }
  // These variables only receive what the parsers write; nothing reads them afterwards.
  double from = 0, to = 1;
  if (o.portion) as_usage([&] { parse_portion(*o.portion, from, to); });
  std::vector<double> at;
  std::vector<std::string> texts;
  if (o.at) as_usage([&] { parse_at(*o.at, at, texts); });
  for (std::size_t i = 0; i < o.ranges.size(); ++i) {
    try {
      // Ranges are numbered from 1, so the first --range is 1, and make_segment_plan numbers them
      // the same way.
      parse_range(o.ranges[i], static_cast<int>(i) + 1);
    } catch (const SegmentError& e) {
      throw UsageError(e.what());
    }
  }
  if (o.match) {
    try {
      // The filter is built and dropped, so that a bad pattern is found now and not once the work
      // is planned.
      make_filter(o.tier, o.match);
    } catch (const SegmentError& e) {
      throw UsageError(e.what());
    }
  }
}

SegmentPlan make_segment_plan(const Options& o, const std::vector<std::string>& recordings) {
  // Again with the recordings of a manifest counted.
  if (o.textgrid && *o.textgrid != "auto" && recordings.size() > 1) {
    throw SegmentError("--textgrid FILE goes with one recording; with several, --textgrid auto takes "
                       "NAME.TextGrid beside each NAME.wav");
  }
  SegmentPlan plan = plan_of(measure_of(o.measure), o.portion, o.at, o.windows, make_filter(o.tier, o.match));
  plan.measures = o.measures;
  plan.negative_share = o.cal.has_value();
  // The check allows at most one source, so at most one of these assignments takes effect. With
  // none, the source stays as plan_of set it.
  if (o.textgrid) plan.source = SegmentSource::TEXTGRID;
  if (o.segments) {
    plan.source = SegmentSource::CSV;
    plan.csv_rows = read_segment_csv(*o.segments);
    plan.csv_file = *o.segments;
    plan.one_recording = recordings.size() == 1;
    check_csv_recordings(plan.csv_rows, recordings, *o.segments);
  }
  if (!o.ranges.empty()) plan.source = SegmentSource::RANGES;
  for (std::size_t i = 0; i < o.ranges.size(); ++i) {
    plan.ranges.push_back(parse_range(o.ranges[i], static_cast<int>(i) + 1));
  }
  return plan;
}


}  // namespace zuk::zuk_run
