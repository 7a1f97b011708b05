// Figures of the measured segments, drawn with cairo as PNG, SVG or PDF
// (chosen by the file name's extension).
//
// The recording figure: three panels over time (the frame centres): the
// level in dB, the kHz centroid with a band of one sd either side, and the
// Bark centroid; quiet frames leave gaps; every segment is shaded in its
// label's colour across the panels and labelled at the top.
//
// The summary figure: the kHz centroid against the kHz sd, one point per
// segment, coloured by label (mean over the frames for --measure frames,
// the point nearest the middle for points, the average spectrum's moments
// for average).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace zuk::zuk_run {

struct SegmentReport;

class PlotError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws PlotError for a name without .png, .svg or .pdf.
void check_plot_name(const std::string& path);

// FILE.EXT with "-PART" before the extension: plot.png, "b" -> plot-b.png.
std::string plot_name_with(const std::string& path, const std::string& part);

// Every figure --plot PATH writes for `recordings`: PATH itself for one
// recording, PATH-NAME for each of several; PATH-summary with a summary.
std::vector<std::string> plot_names(const std::string& path, const std::vector<std::string>& recordings,
                                    bool with_summary);

// Each writes the whole figure under a temporary name and renames it, so a
// figure of that name is always complete. Throw PlotError.
void plot_recording(const std::string& path, const SegmentReport& report,
                    const std::vector<std::string>& label_order);
void plot_summary(const std::string& path,
                  const std::vector<std::shared_ptr<const SegmentReport>>& reports,
                  const std::vector<std::string>& label_order);

// Frees what cairo and fontconfig keep for the fonts of every figure; after
// it no figure may be drawn. Called once the figures are written, so that
// nothing of theirs is left for a leak check to find.
void release_plot_caches();

}  // namespace zuk::zuk_run
