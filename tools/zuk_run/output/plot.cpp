#include "tools/zuk_run/output/plot.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <numbers>
#include <string_view>

#include "tools/zuk_run/jobs/segment_job.h"
#include "tools/zuk_run/jobs/zuk_job.h"
#include "tools/zuk_run/output/plot_canvas.h"
#include "tools/zuk_run/output/plot_layout.h"

namespace zuk::zuk_run {
namespace {

constexpr double WIDTH = 1000;
constexpr double PANEL_HEIGHT = 210;
// Room above the panels for the title and three rows of labels.
constexpr double LEFT = 80, RIGHT = 30, TOP = 82, GAP = 30, BOTTOM = 55;
constexpr int LABEL_ROWS = 3;
constexpr double LABEL_ROW_HEIGHT = 15;

// The loud frames of one pixel column of the figure, for one track. A long
// recording has thousands of frames to a column: the figure draws each
// column's first and last value and the range between them, so what it
// costs depends on its width, not on the recording's length, and a column
// of one frame is drawn just as that frame.
struct Column {
  double x_first = 0, x_last = 0;  // where its first and last loud frames stand
  double first = 0, last = 0;      // their values
  double lo = 0, hi = 0;           // the least and the greatest value (the band's lower and upper edge)
  bool lo_first = true;            // the least came before the greatest
  int count = 0;
  bool joined = false;  // no quiet frame between it and the column before
};

// The columns of the loud frames, in time order, of values `lower` and
// `upper` (the same for a line). Quiet frames break the track between
// columns; within one, a gap is narrower than a pixel.
template <typename Lower, typename Upper>
std::vector<Column> columns_of(const std::vector<PlotFrame>& frames, const Axis& x, const Lower& lower,
                               const Upper& upper) {
  std::vector<Column> columns;
  bool quiet_since = true;  // since the last loud frame (or from the start)
  double column_at = 0;
  for (const PlotFrame& f : frames) {
    if (!f.loud) {
      quiet_since = true;
      continue;
    }
    const double px = x.at(f.time_s);
    const double lo = lower(f), hi = upper(f);
    if (columns.empty() || std::floor(px) != column_at) {
      column_at = std::floor(px);
      columns.push_back(Column{px, px, lo, hi, lo, hi, true, 1, !columns.empty() && !quiet_since});
    } else {
      Column& c = columns.back();
      c.x_last = px;
      c.last = hi;
      if (lo < c.lo) {
        c.lo = lo;
        c.lo_first = false;
      }
      if (hi > c.hi) {
        c.hi = hi;
        c.lo_first = true;
      }
      ++c.count;
    }
    quiet_since = false;
  }
  return columns;
}

// A line through the loud frames, broken at quiet ones.
void draw_track(Marks& marks, const std::vector<PlotFrame>& frames, const Axis& x, const Axis& y,
                const std::function<double(const PlotFrame&)>& value, const Colour& c, const char* kind) {
  constexpr double BREAK = std::numeric_limits<double>::quiet_NaN();
  std::vector<Point> points;
  for (const Column& col : columns_of(frames, x, value, value)) {
    if (!col.joined && !points.empty()) points.push_back({col.x_first, BREAK});
    points.push_back({col.x_first, y.at(col.first)});
    if (col.count > 1) {
      const double middle = (col.x_first + col.x_last) / 2;
      points.push_back({middle, y.at(col.lo_first ? col.lo : col.hi)});
      points.push_back({middle, y.at(col.lo_first ? col.hi : col.lo)});
      points.push_back({col.x_last, y.at(col.last)});
    }
  }
  marks.line(points, c, 1, 1.6, kind);
}

// The band of one sd either side of the centroid over each run of loud
// frames, never below 0 kHz.
void draw_band(Marks& marks, const std::vector<PlotFrame>& frames, const Axis& x, const Axis& y, const Colour& c) {
  const std::vector<Column> columns = columns_of(
      frames, x, [](const PlotFrame& f) { return std::max(0.0, f.khz_centroid - f.khz_sd); },
      [](const PlotFrame& f) { return f.khz_centroid + f.khz_sd; });
  std::vector<Point> outline;
  std::size_t i = 0;
  while (i < columns.size()) {
    std::size_t end = i + 1;
    while (end < columns.size() && columns[end].joined) ++end;
    outline.clear();
    for (std::size_t j = i; j < end; ++j) {
      const Column& col = columns[j];
      outline.push_back({col.x_first, y.at(col.hi)});
      if (col.count > 1) outline.push_back({col.x_last, y.at(col.hi)});
    }
    for (std::size_t j = end; j-- > i;) {
      const Column& col = columns[j];
      if (col.count > 1) outline.push_back({col.x_last, y.at(col.lo)});
      outline.push_back({col.x_first, y.at(col.lo)});
    }
    marks.area(outline, c, 0.25, "sd-band");
    i = end;
  }
}

// A dot at each loud frame, point or window a segment's row used, on the
// centroid track: one to a pixel, so that a recording of a million
// segments is drawn with what the figure can show.
void draw_marks(Marks& marks, const SegmentReport& report, const LabelColours& colours, const Axis& x,
                const Axis& y) {
  const auto columns = static_cast<std::size_t>(x.pixel_hi - x.pixel_lo) + 1;
  const auto rows = static_cast<std::size_t>(y.pixel_lo - y.pixel_hi) + 1;
  std::vector<bool> taken(columns * rows, false);
  for (const PlotSegment& s : report.segments) {
    const Colour c = colours.of(s.label);
    const Colour dark{c.r * 0.6, c.g * 0.6, c.b * 0.6};
    for (const PlotMark& m : s.marks) {
      const double px = x.at(m.time_s), py = y.at(std::clamp(m.khz_centroid, y.lo, y.hi));
      if (!(px >= x.pixel_lo && px <= x.pixel_hi)) continue;
      const auto cell = static_cast<std::size_t>(px - x.pixel_lo) * rows + static_cast<std::size_t>(py - y.pixel_hi);
      if (taken[cell]) continue;
      taken[cell] = true;
      marks.dot(Point{px, py}, 2.4, dark, 0.9, "mark", "");
    }
  }
}

// What the dots of a measure stand for.
std::string marks_legend(const std::string& measure_title) {
  if (measure_title.starts_with("points")) return "dots: the points each row took";
  if (measure_title.starts_with("average")) return "dots: the windows each row averaged";
  return "dots: the frames each row took";
}

}  // namespace

void check_plot_name(const std::string& path) { check_figure_kind(path); }

std::vector<std::string> recording_plot_names(const std::string& path, const std::vector<std::string>& recordings) {
  std::vector<std::string> names;
  if (recordings.size() == 1) {
    names.push_back(path);
  } else {
    for (const std::string& r : recordings) names.push_back(plot_name_with(path, default_label(r)));
  }
  return names;
}

std::vector<PlotFigure> plot_figures(const std::string& path, const std::vector<std::string>& recordings,
                                     bool with_summary) {
  std::vector<PlotFigure> figures;
  const std::vector<std::string> names = recording_plot_names(path, recordings);
  for (std::size_t i = 0; i < names.size(); ++i) {
    figures.push_back({names[i], "the figure " + names[i] + " of " + recordings[i]});
  }
  if (recordings.size() > 1) {
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string spectra = plot_name_with(names[i], "spectra");
      figures.push_back({spectra, "the spectra figure " + spectra + " of " + recordings[i]});
    }
  }
  const std::string spectra = plot_name_with(path, "spectra");
  figures.push_back({spectra, "the spectra figure " + spectra});
  if (with_summary) {
    const std::string summary = plot_name_with(path, "summary");
    figures.push_back({summary, "the summary figure " + summary});
  }
  return figures;
}

std::vector<std::string> plot_names(const std::string& path, const std::vector<std::string>& recordings,
                                    bool with_summary) {
  std::vector<std::string> names;
  for (PlotFigure& f : plot_figures(path, recordings, with_summary)) names.push_back(std::move(f.name));
  return names;
}

std::string plot_name_with(const std::string& path, const std::string& part) {
  const std::filesystem::path p(path);
  return (p.parent_path() / (p.stem().string() + "-" + part + p.extension().string())).string();
}

void plot_recording(const std::string& path, const SegmentReport& report,
                    const std::vector<std::string>& label_order) {
  const double height = TOP + 3 * PANEL_HEIGHT + 2 * GAP + BOTTOM;
  Figure figure(path, WIDTH, height);
  cairo_t* cr = figure.cr();
  const std::vector<PlotFrame>& frames = report.frames;

  double level_lo = 1e300, level_hi = -1e300, khz_hi = 0, bark_lo = 1e300, bark_hi = -1e300;
  for (const PlotFrame& f : frames) {
    if (!f.loud) continue;
    level_lo = std::min(level_lo, f.level_db);
    level_hi = std::max(level_hi, f.level_db);
    khz_hi = std::max(khz_hi, f.khz_centroid + f.khz_sd);
    bark_lo = std::min(bark_lo, f.bark_centroid);
    bark_hi = std::max(bark_hi, f.bark_centroid);
  }
  if (level_lo > level_hi) level_lo = level_hi = bark_lo = bark_hi = 0;
  const Axis x{0, std::max(report.duration_s, 1e-3), LEFT, WIDTH - RIGHT};
  const auto panel_y = [&](int i, double lo, double hi) {
    const double top = TOP + i * (PANEL_HEIGHT + GAP);
    return padded_axis(lo, hi, top + PANEL_HEIGHT, top);
  };
  const double level_top = TOP;
  const Axis level = padded_axis(level_lo, level_hi, level_top + PANEL_HEIGHT, level_top,
                                 level_step(level_hi - level_lo));
  const Axis khz = panel_y(1, 0, khz_hi);
  const Axis bark = panel_y(2, bark_lo, bark_hi);

  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  bold_text_at(cr, LEFT, 14, fitted_text(cr, std::filesystem::path(report.recording).filename().string(), 15, 560), 15);
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  text_at(cr, WIDTH - RIGHT, 14, marks_legend(report.measure_title), 12, 1, 0);

  // The segments behind everything, labelled above the first panel. Runs
  // of segments of one colour that meet on the figure are one rectangle, and
  // a label is written only where it leaves the one before it room, so a
  // recording of a million segments is drawn with what the figure can show.
  const LabelColours colours(label_order);
  const auto shade = [&](const Colour& c, double x0, double x1) {
    cairo_set_source_rgba(cr, c.r, c.g, c.b, 0.16);
    for (const Axis* y : {&level, &khz, &bark}) {
      cairo_rectangle(cr, x0, y->pixel_hi, x1 - x0, y->pixel_lo - y->pixel_hi);
      cairo_fill(cr);
    }
  };
  std::optional<Colour> run_colour;
  double run_x0 = 0, run_x1 = 0;
  LabelRows label_rows(LABEL_ROWS, 4);
  cairo_set_font_size(cr, 13);
  for (const PlotSegment& s : report.segments) {
    const Colour c = colours.of(s.label);
    const double x0 = x.at(std::max(s.start_s, 0.0)), x1 = x.at(std::min(s.end_s, x.hi));
    if (!(x1 > x0)) continue;
    const bool same = run_colour && run_colour->r == c.r && run_colour->g == c.g && run_colour->b == c.b;
    if (same && x0 <= run_x1 + 0.5 && x0 >= run_x0) {
      run_x1 = std::max(run_x1, x1);
    } else {
      if (run_colour) shade(*run_colour, run_x0, run_x1);
      run_colour = c;
      run_x0 = x0;
      run_x1 = x1;
    }
    const std::string label = fitted_text(cr, s.label, 13, 160);
    cairo_text_extents_t e;
    cairo_text_extents(cr, label.c_str(), &e);
    const double middle = (x0 + x1) / 2;
    const int row = label_rows.place(middle - e.width / 2, middle + e.width / 2);
    if (row >= 0) {
      cairo_set_source_rgb(cr, c.r * 0.7, c.g * 0.7, c.b * 0.7);
      text_at(cr, middle, TOP - 6 - row * LABEL_ROW_HEIGHT, label, 13, 0.5, 1);
    }
  }
  if (run_colour) shade(*run_colour, run_x0, run_x1);
  draw_axes(cr, x, level, "level (dB)", false, "");
  draw_axes(cr, x, khz, "centroid \u00B1 sd (kHz)", false, "");
  draw_axes(cr, x, bark, "centroid (Bark)", true, "time (s)");

  figure.finish([&](Marks& marks) {
    draw_track(marks, frames, x, level, [](const PlotFrame& f) { return f.level_db; }, Colour{0.2, 0.2, 0.2},
               "level-track");
    draw_band(marks, frames, x, khz, Colour{0.0, 0.45, 0.70});
    draw_track(marks, frames, x, khz, [](const PlotFrame& f) { return f.khz_centroid; }, Colour{0.0, 0.35, 0.60},
               "khz-track");
    draw_track(marks, frames, x, bark, [](const PlotFrame& f) { return f.bark_centroid; }, Colour{0.70, 0.25, 0.0},
               "bark-track");
    draw_marks(marks, report, colours, x, khz);
  });
}

void plot_summary(const std::string& path,
                  const std::vector<std::shared_ptr<const SegmentReport>>& reports,
                  const std::vector<std::string>& label_order) {
  const double width = 760, height = 600, legend = 140;
  Figure figure(path, width, height);
  cairo_t* cr = figure.cr();
  double c_lo = 1e300, c_hi = -1e300, s_lo = 1e300, s_hi = -1e300;
  std::size_t points = 0;
  std::string measure;
  for (const auto& r : reports) {
    if (measure.empty()) measure = r->measure_title;
    for (const PlotSegment& s : r->segments) {
      if (!s.khz_centroid || !s.khz_sd) continue;
      ++points;
      c_lo = std::min(c_lo, *s.khz_centroid);
      c_hi = std::max(c_hi, *s.khz_centroid);
      s_lo = std::min(s_lo, *s.khz_sd);
      s_hi = std::max(s_hi, *s.khz_sd);
    }
  }
  if (c_lo > c_hi) c_lo = c_hi = s_lo = s_hi = 0;
  const double cm = 0.05 * (c_hi - c_lo) + 0.05, sm = 0.05 * (s_hi - s_lo) + 0.05;
  const Axis x = padded_axis(c_lo - cm, c_hi + cm, LEFT, width - legend);
  const Axis y = padded_axis(std::max(0.0, s_lo - sm), s_hi + sm, height - BOTTOM, TOP);
  draw_axes(cr, x, y, "sd (kHz)", true, "centroid (kHz)");
  const LabelColours colours(label_order);
  // As many labels as the legend has room for, then how many more.
  const std::size_t room = static_cast<std::size_t>((height - BOTTOM - TOP - 10) / 20);
  const std::size_t shown = label_order.size() <= room ? label_order.size() : room - 1;
  double ly = TOP + 10;
  for (std::size_t i = 0; i < shown; ++i) {
    const std::string& label = label_order[i];
    const Colour c = LabelColours::at(i);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_arc(cr, width - legend + 24, ly, 5, 0, 2 * std::numbers::pi);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    text_at(cr, width - legend + 36, ly, fitted_text(cr, label.empty() ? "(no label)" : label, 12, legend - 40), 12,
            0, 0.5);
    ly += 20;
  }
  if (shown < label_order.size()) {
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    text_at(cr, width - legend + 18, ly, "and " + std::to_string(label_order.size() - shown) + " more", 12, 0, 0.5);
  }
  // The indices stay readable up to a few hundred points; beyond, the
  // SVG's titles still name every one.
  constexpr std::size_t INDEXED = 400;
  const std::string subtitle = "measure " + (measure.empty() ? std::string("frames") : measure);
  const bool several = reports.size() > 1;
  figure.finish([&](Marks& marks) {
    marks.text(Point{LEFT, 18}, "Segments: spectral centroid against sd", 15, 0, Colour{0.1, 0.1, 0.1}, "title", true);
    marks.text(Point{LEFT, 38}, subtitle, 12, 0, Colour{0.35, 0.35, 0.35}, "subtitle", false);
    for (const auto& r : reports) {
      const std::string recording = std::filesystem::path(r->recording).filename().string();
      for (const PlotSegment& s : r->segments) {
        if (!s.khz_centroid || !s.khz_sd) continue;
        const Point at{x.at(*s.khz_centroid), y.at(*s.khz_sd)};
        marks.dot(at, 5, colours.of(s.label), 0.85, "dot",
                  (several ? recording + ": " : "") + "segment " + std::to_string(s.index) + " \"" + s.label +
                      "\": centroid " + khz_text(*s.khz_centroid) + " kHz, sd " + khz_text(*s.khz_sd) + " kHz");
        if (points <= INDEXED) {
          marks.text(Point{at.x + 7, at.y - 7}, std::to_string(s.index), 9, 0, Colour{0.25, 0.25, 0.25}, "index",
                     false);
        }
      }
    }
  });
}

void release_plot_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace zuk::zuk_run
