// Figures of the measured segments, drawn with cairo as PNG, SVG or PDF
// (chosen by the file name's extension).
//
// The recording figure: three panels over time (the frame centres): the
// level in dB (ticks every 10 or 20 dB), the kHz centroid with a band of
// one sd either side (never below 0 kHz), and the Bark centroid; quiet
// frames leave gaps; every segment is shaded in its label's colour across
// the panels and labelled at the top, in up to three rows where labels
// would meet; on the centroid track a dot at each loud frame, point or
// window a row used.
//
// The spectra figure: each segment's time-averaged spectrum (dB against
// kHz over the moments' bins), and per label the mean of them with a band
// of one sd either side and the mean centroid marked; with --measures peak
// the peak of each label's mean in the mid band, with bands the band edges.
//
// The summary figure: the kHz centroid against the kHz sd, one point per
// segment, coloured by label (mean over the frames for --measure frames,
// the point nearest the middle for points, the average spectrum's moments
// for average), the measure beneath the title, each point with its
// segment's index beside it (and in an SVG a <title> naming it).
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
// recording, PATH-NAME for each of several; the spectra of every
// recording's segments in PATH-spectra, and for each of several its own in
// PATH-NAME-spectra; PATH-summary with a summary.
std::vector<std::string> plot_names(const std::string& path, const std::vector<std::string>& recordings,
                                    bool with_summary);

// The same figures, each with what it is ("the figure PATH of REC").
struct PlotFigure {
  std::string name, what;
};
std::vector<PlotFigure> plot_figures(const std::string& path, const std::vector<std::string>& recordings,
                                     bool with_summary);

// The recording figures' names (plot_names without the others).
std::vector<std::string> recording_plot_names(const std::string& path, const std::vector<std::string>& recordings);

// Each writes the whole figure under a temporary name and renames it, so a
// figure of that name is always complete. Throw PlotError.
void plot_recording(const std::string& path, const SegmentReport& report,
                    const std::vector<std::string>& label_order);
// `title` names what the spectra are of (a recording, or the run).
void plot_spectra(const std::string& path, const std::string& title,
                  const std::vector<std::shared_ptr<const SegmentReport>>& reports,
                  const std::vector<std::string>& label_order);
void plot_summary(const std::string& path,
                  const std::vector<std::shared_ptr<const SegmentReport>>& reports,
                  const std::vector<std::string>& label_order);

// Frees what cairo and fontconfig keep for the fonts of every figure; after
// it no figure may be drawn. Called once the figures are written, so that
// nothing of theirs is left for a leak check to find.
void release_plot_caches();

}  // namespace zuk::zuk_run
