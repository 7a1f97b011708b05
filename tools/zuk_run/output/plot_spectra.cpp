// The spectra figure (plot.h): each segment's time-averaged spectrum, and
// each label's mean of them with a band of one sd, on the moments' range.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "tools/zuk_run/jobs/segment_job.h"
#include "tools/zuk_run/jobs/zuk_job.h"
#include "tools/zuk_run/output/plot.h"
#include "tools/zuk_run/output/plot_canvas.h"
#include "tools/zuk_run/output/plot_layout.h"

namespace zuk::zuk_run {
namespace {

constexpr double WIDTH = 1000, HEIGHT = 620, LEFT = 80, LEGEND = 170, TOP = 60, BOTTOM = 55;
// The most tokens drawn one by one: beyond, a figure would be a smear that
// takes gigabytes as an SVG; the labels' means still take every token.
constexpr std::size_t CURVES_MAX = 300;
// The level axis reaches this far below the highest level: the nulls of a
// spectrum would otherwise squeeze what matters into a strip.
constexpr double DB_SPAN_MAX = 90;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

double grid_khz(const PlotSpectra& g, std::size_t k) {
  return (static_cast<double>(g.bins.lo_bin) + static_cast<double>(k)) * g.bin_khz;
}

bool same_grid(const PlotSpectra& a, const PlotSpectra& b) {
  return a.bins.lo_bin == b.bins.lo_bin && a.bins.hi_bin == b.bins.hi_bin && a.bin_khz == b.bin_khz;
}

// A spectrum's dB at `khz`, between its bins; NaN outside them.
double db_at(const std::vector<float>& db, const PlotSpectra& g, double khz) {
  const double pos = khz / g.bin_khz - g.bins.lo_bin;
  const double last = static_cast<double>(db.size()) - 1;
  if (!(pos >= -1e-9 && pos <= last + 1e-9)) return NaN;
  const double k = std::clamp(std::floor(pos), 0.0, last);
  const double frac = pos - k;
  const auto i = static_cast<std::size_t>(k);
  if (frac < 1e-9 || i + 1 >= db.size()) return db[i];
  return db[i] + frac * (db[i + 1] - db[i]);
}

// A label's mean spectrum in dB and its sd, bin by bin over the tokens.
struct LabelMean {
  std::vector<long double> sum, squares;
  std::vector<int> count;
  long double centroids = 0;
  int centroid_count = 0;
  int tokens = 0;

  explicit LabelMean(std::size_t bins) : sum(bins, 0), squares(bins, 0), count(bins, 0) {}
  void add(std::size_t k, double db) {
    if (std::isnan(db)) return;
    sum[k] += db;
    squares[k] += static_cast<long double>(db) * db;
    ++count[k];
  }
  double mean(std::size_t k) const { return count[k] > 0 ? static_cast<double>(sum[k] / count[k]) : NaN; }
  double sd(std::size_t k) const {
    if (count[k] < 2) return 0;
    const long double m = sum[k] / count[k];
    return static_cast<double>(std::sqrt(std::max(0.0L, (squares[k] - count[k] * m * m) / (count[k] - 1))));
  }
};

// A curve's points at the figure's resolution: where more than two bins
// share a pixel column, its lowest and highest of them in their order, so
// that a 4096-point transform costs what the figure's width does and its
// nulls and peaks stay.
class Curve {
 public:
  explicit Curve(std::vector<Point>& points) : points_(points) { points_.clear(); }
  void add(double px, double py) {
    if (std::isnan(py)) {
      flush();
      points_.push_back({px, py});
      return;
    }
    if (count_ > 0 && std::floor(px) != column_) flush();
    if (count_ == 0) {
      column_ = std::floor(px);
      first_ = last_ = lo_ = hi_ = Point{px, py};
    } else {
      last_ = Point{px, py};
      if (py < lo_.y) lo_ = last_;
      if (py > hi_.y) hi_ = last_;
    }
    ++count_;
  }
  void flush() {
    if (count_ == 1) {
      points_.push_back(first_);
    } else if (count_ == 2) {
      points_.push_back(first_);
      points_.push_back(last_);
    } else if (count_ > 2) {
      const bool lo_first = lo_.x <= hi_.x;
      points_.push_back(lo_first ? lo_ : hi_);
      points_.push_back(lo_first ? hi_ : lo_);
    }
    count_ = 0;
  }

 private:
  std::vector<Point>& points_;
  double column_ = 0;
  Point first_, last_, lo_, hi_;
  int count_ = 0;
};

}  // namespace

void plot_spectra(const std::string& path, const std::string& title,
                  const std::vector<std::shared_ptr<const SegmentReport>>& reports,
                  const std::vector<std::string>& label_order) {
  Figure figure(path, WIDTH, HEIGHT);
  cairo_t* cr = figure.cr();

  // The labels' means are taken on the first recording's bins; a token of
  // another transform or rate is read between its own.
  const PlotSpectra* grid = nullptr;
  double khz_lo = 1e300, khz_hi = -1e300, db_lo = 1e300, db_hi = -1e300;
  std::string measure;
  for (const auto& r : reports) {
    if (measure.empty()) measure = r->measure_title;
    for (const PlotSegment& s : r->segments) {
      if (s.spectrum_db.empty()) continue;
      if (grid == nullptr) grid = &r->spectra;
      khz_lo = std::min(khz_lo, grid_khz(r->spectra, 0));
      khz_hi = std::max(khz_hi, grid_khz(r->spectra, s.spectrum_db.size() - 1));
      for (const float v : s.spectrum_db) {
        if (std::isnan(v)) continue;
        db_lo = std::min(db_lo, static_cast<double>(v));
        db_hi = std::max(db_hi, static_cast<double>(v));
      }
    }
  }
  if (grid == nullptr || db_lo > db_hi) {
    khz_lo = 0;
    khz_hi = 1;
    db_lo = db_hi = 0;
  }
  if (!(khz_hi > khz_lo)) khz_hi = khz_lo + 1;
  db_lo = std::max(db_lo, db_hi - DB_SPAN_MAX);
  const Axis x{khz_lo, khz_hi, LEFT, WIDTH - LEGEND};
  const Axis y = padded_axis(db_lo, db_hi, HEIGHT - BOTTOM, TOP, level_step(db_hi - db_lo));
  draw_axes(cr, x, y, "level (dB)", true, "frequency (kHz)");

  std::unordered_map<std::string_view, std::size_t> place;  // views of the order's labels
  for (std::size_t i = 0; i < label_order.size(); ++i) place.emplace(label_order[i], i);
  const std::size_t bins = grid == nullptr ? 0 : grid->spectrum_bins();
  std::vector<LabelMean> means(label_order.size(), LabelMean(bins));
  for (const auto& r : reports) {
    const bool same = grid != nullptr && same_grid(r->spectra, *grid);
    for (const PlotSegment& s : r->segments) {
      if (s.spectrum_db.empty()) continue;
      const auto at = place.find(s.label);
      if (at == place.end()) continue;
      LabelMean& m = means[at->second];
      ++m.tokens;
      if (s.khz_centroid) {
        m.centroids += *s.khz_centroid;
        ++m.centroid_count;
      }
      for (std::size_t k = 0; k < bins; ++k) {
        m.add(k, same && k < s.spectrum_db.size() ? s.spectrum_db[k]
                                                  : db_at(s.spectrum_db, r->spectra, grid_khz(*grid, k)));
      }
    }
  }

  // The legend: each label with its count of tokens.
  double ly = TOP + 10;
  const std::size_t room = static_cast<std::size_t>((HEIGHT - BOTTOM - TOP - 10) / 20);
  std::size_t listed = 0;
  for (std::size_t i = 0; i < label_order.size() && listed + 1 < room; ++i) {
    if (means[i].tokens == 0) continue;
    const Colour c = LabelColours::at(i);
    cairo_set_source_rgb(cr, c.r, c.g, c.b);
    cairo_rectangle(cr, WIDTH - LEGEND + 16, ly - 2, 16, 4);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
    const std::string label = label_order[i].empty() ? "(no label)" : label_order[i];
    text_at(cr, WIDTH - LEGEND + 38, ly,
            fitted_text(cr, label, 12, LEGEND - 90) + " (" + std::to_string(means[i].tokens) + ")", 12, 0, 0.5);
    ly += 20;
    ++listed;
  }

  const auto py = [&](double db) { return std::isnan(db) ? NaN : y.at(std::clamp(db, y.lo, y.hi)); };
  const LabelColours colours(label_order);
  const Colour ink{0.1, 0.1, 0.1}, grey{0.45, 0.45, 0.45};
  // A long recording name is cut to the figure's width (at a bold face's
  // wider letters).
  const std::string heading = fitted_text(cr, "Spectra: " + title, 15, 0.85 * (WIDTH - LEFT));
  const std::string subtitle = "measure " + (measure.empty() ? std::string("frames") : measure);
  figure.finish([&](Marks& marks) {
    marks.text(Point{LEFT, 18}, heading, 15, 0, ink, "title", true);
    marks.text(Point{LEFT, 38}, subtitle, 12, 0, grey, "subtitle", false);
    if (grid == nullptr) {
      marks.text(Point{(x.pixel_lo + x.pixel_hi) / 2, (y.pixel_lo + y.pixel_hi) / 2}, "no segment was loud", 13, 0.5,
                 grey, "note", false);
      return;
    }
    // Band edges behind the spectra.
    for (const auto& r : reports) {
      for (const double edge : r->spectra.band_edges_khz) {
        if (!(edge > x.lo && edge < x.hi)) continue;
        marks.line({Point{x.at(edge), y.pixel_lo}, Point{x.at(edge), y.pixel_hi}}, grey, 0.8, 1, "edge");
        marks.text(Point{x.at(edge) + 3, y.pixel_hi + 8}, khz_text(edge) + " kHz", 9, 0, grey, "edge-label", false);
      }
      break;  // every recording's edges are the run's
    }
    std::vector<Point> points;
    for (std::size_t i = 0; i < means.size(); ++i) {
      const LabelMean& m = means[i];
      if (m.tokens == 0) continue;
      points.clear();
      for (std::size_t k = 0; k < bins; ++k) {
        if (m.count[k] > 0) points.push_back({x.at(grid_khz(*grid, k)), py(m.mean(k) + m.sd(k))});
      }
      for (std::size_t k = bins; k-- > 0;) {
        if (m.count[k] > 0) points.push_back({x.at(grid_khz(*grid, k)), py(m.mean(k) - m.sd(k))});
      }
      marks.area(points, LabelColours::at(i), 0.18, "band");
    }
    std::size_t drawn = 0, tokens = 0;
    for (const auto& r : reports) {
      for (const PlotSegment& s : r->segments) {
        if (s.spectrum_db.empty()) continue;
        ++tokens;
        if (drawn == CURVES_MAX) continue;
        ++drawn;
        Curve curve(points);
        for (std::size_t k = 0; k < s.spectrum_db.size(); ++k)
          curve.add(x.at(grid_khz(r->spectra, k)), py(s.spectrum_db[k]));
        curve.flush();
        marks.line(points, colours.of(s.label), 0.35, 0.8, "token");
      }
    }
    if (drawn < tokens) {
      marks.text(
          Point{x.pixel_hi, TOP - 10},
          "the first " + std::to_string(drawn) + " of " + std::to_string(tokens) + " tokens drawn; the means take all",
          10, 1, grey, "note", false);
    }
    for (std::size_t i = 0; i < means.size(); ++i) {
      const LabelMean& m = means[i];
      if (m.tokens == 0) continue;
      const Colour c = LabelColours::at(i);
      const Colour dark{c.r * 0.7, c.g * 0.7, c.b * 0.7};
      Curve curve(points);
      for (std::size_t k = 0; k < bins; ++k) curve.add(x.at(grid_khz(*grid, k)), py(m.mean(k)));
      curve.flush();
      marks.line(points, dark, 1, 2.2, "mean");
      const std::string& label = label_order[i];
      std::vector<float> mean_db(bins);
      for (std::size_t k = 0; k < bins; ++k) mean_db[k] = static_cast<float>(m.mean(k));
      if (m.centroid_count > 0) {
        const double centroid = static_cast<double>(m.centroids / m.centroid_count);
        const double at = db_at(mean_db, *grid, centroid);
        const double cy = std::isnan(at) ? y.pixel_hi + 6 : py(at);
        // A drop line to the axis and a ringed dot, apart from the curve.
        marks.line({Point{x.at(centroid), y.pixel_lo}, Point{x.at(centroid), cy}}, dark, 0.7, 1.2, "centroid-line");
        marks.dot(Point{x.at(centroid), cy}, 5.5, Colour{1, 1, 1}, 1, "centroid-ring", "");
        marks.dot(Point{x.at(centroid), cy}, 4, dark, 1, "centroid",
                  "\"" + label + "\": mean centroid " + khz_text(centroid) + " kHz");
      }
      if (grid->peak) {
        // The mid band's highest bin of the label's mean, as the measure
        // seeks the peak of a spectrum.
        std::optional<std::size_t> peak;
        for (int b = std::max(grid->mid.lo_bin, grid->bins.lo_bin); b <= std::min(grid->mid.hi_bin, grid->bins.hi_bin);
             ++b) {
          const auto k = static_cast<std::size_t>(b - grid->bins.lo_bin);
          if (std::isnan(m.mean(k))) continue;
          if (!peak || m.mean(k) > m.mean(*peak)) peak = k;
        }
        if (peak) {
          const double px = x.at(grid_khz(*grid, *peak)), top = py(m.mean(*peak)) - 4;
          marks.area({Point{px, top}, Point{px - 5, top - 9}, Point{px + 5, top - 9}}, dark, 1, "peak");
          marks.text(Point{px, top - 16}, "peak " + khz_text(grid_khz(*grid, *peak)), 9, 0.5, dark, "peak-label",
                     false);
        }
      }
    }
  });
}

}  // namespace zuk::zuk_run
