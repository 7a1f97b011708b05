// What every figure is drawn with: its file (PNG, SVG or PDF by the name's
// extension, written whole or not at all), the label colours, axes and
// text, and the marks drawn over the rest, which an SVG holds as elements
// of their own, each named by its class and, where it stands for a
// segment, with a <title> saying which.
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tools/zuk_run/output/plot.h"

namespace zuk::zuk_run {

struct Colour {
  double r, g, b;
};

// Each label's colour by its place in the order, found at once: a figure
// may show a million segments.
class LabelColours {
 public:
  explicit LabelColours(const std::vector<std::string>& order);
  Colour of(const std::string& label) const;
  static Colour at(std::size_t place);

 private:
  std::unordered_map<std::string_view, std::size_t> place_;  // views of the order's labels
};

struct Point {
  double x = 0, y = 0;
};

// The marks drawn over a figure. `kind` names what a mark is ("token",
// "band", "mark", "dot" ...), its class in an SVG.
class Marks {
 public:
  virtual ~Marks() = default;
  // A line through `points`; a point whose y is NaN breaks it.
  virtual void line(const std::vector<Point>& points, const Colour& c, double alpha, double width,
                    const char* kind) = 0;
  virtual void area(const std::vector<Point>& outline, const Colour& c, double alpha, const char* kind) = 0;
  virtual void dot(Point at, double radius, const Colour& c, double alpha, const char* kind,
                   const std::string& title) = 0;
  // align_x: 0 the text starts at `at`, 0.5 is centred on it, 1 ends there;
  // at.y is the middle of the text's height.
  virtual void text(Point at, const std::string& text, double size, double align_x, const Colour& c, const char* kind,
                    bool bold) = 0;
};

class Figure {
 public:
  Figure(const std::string& path, double width, double height);
  Figure(const Figure&) = delete;
  Figure& operator=(const Figure&) = delete;
  ~Figure();

  cairo_t* cr() { return cr_; }

  // `marks` drawn over the rest, then the figure written under a temporary
  // name and renamed. Throws PlotError.
  void finish(const std::function<void(Marks&)>& marks = {});

  struct Sink;

 private:
  std::string path_;
  std::unique_ptr<Sink> sink_;
  std::string temporary_;
  bool svg_ = false, png_ = false;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  bool done_ = false;
};

// Throws PlotError for a name without .png, .svg or .pdf.
void check_figure_kind(const std::string& path);

// `text` at (x, y), aligned by the share of its width and height left of
// and above the point.
void text_at(cairo_t* cr, double x, double y, const std::string& text, double size, double align_x, double align_y);
void bold_text_at(cairo_t* cr, double x, double y, const std::string& text, double size);

// A frequency as the figures write it: kHz with 3 decimals.
std::string khz_text(double khz);

// `text` cut, at a character's start, to what fits in `width` at `size`,
// with an ellipsis where it was cut: a label of a kilobyte stays inside the
// figure.
std::string fitted_text(cairo_t* cr, const std::string& text, double size, double width);

struct Axis {
  double lo = 0, hi = 1;
  double pixel_lo = 0, pixel_hi = 1;
  double at(double v) const { return pixel_lo + (v - lo) / (hi - lo) * (pixel_hi - pixel_lo); }
  double step = 0;  // between ticks; 0: a nice one of about 5
};

// lo..hi widened to whole steps (`step`, or a nice one of about 5).
Axis padded_axis(double lo, double hi, double pixel_lo, double pixel_hi, double step = 0);

// Frame, grid lines and tick labels of one panel.
void draw_axes(cairo_t* cr, const Axis& x, const Axis& y, const std::string& y_title, bool x_labels,
               const std::string& x_title);

}  // namespace zuk::zuk_run
