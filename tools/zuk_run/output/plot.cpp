#include "tools/zuk_run/output/plot.h"

#include <fcntl.h>
#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <numbers>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "tools/zuk_run/files/break_guard.h"
#include "tools/zuk_run/jobs/segment_job.h"
#include "tools/zuk_run/jobs/zuk_job.h"

namespace zuk::zuk_run {
namespace {

constexpr double WIDTH = 1000;
constexpr double PANEL_HEIGHT = 210;
constexpr double LEFT = 80, RIGHT = 30, TOP = 60, GAP = 30, BOTTOM = 55;

struct Colour {
  double r, g, b;
};

// Distinct hues that stay apart for the colour-blind (Okabe and Ito), then
// four more of the same lightness, so that no colour comes twice before the
// thirteenth label.
constexpr Colour PALETTE[] = {{0.00, 0.45, 0.70}, {0.90, 0.62, 0.00}, {0.00, 0.62, 0.45},
                              {0.80, 0.47, 0.65}, {0.34, 0.71, 0.91}, {0.84, 0.37, 0.00},
                              {0.94, 0.89, 0.26}, {0.35, 0.35, 0.35}, {0.53, 0.13, 0.33},
                              {0.27, 0.67, 0.60}, {0.60, 0.60, 0.20}, {0.40, 0.20, 0.60}};
static_assert(std::size(PALETTE) >= 12);

// Each label's colour by its place in the order, found at once: a figure
// may show a million segments.
class LabelColours {
 public:
  explicit LabelColours(const std::vector<std::string>& order) {
    for (std::size_t i = 0; i < order.size(); ++i) place_.emplace(order[i], i);
  }
  Colour of(const std::string& label) const {
    const auto at = place_.find(label);
    return PALETTE[(at == place_.end() ? place_.size() : at->second) % std::size(PALETTE)];
  }

 private:
  std::unordered_map<std::string_view, std::size_t> place_;  // views of the order's labels
};

enum class Kind { PNG, SVG, PDF };

Kind kind_of(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".png") return Kind::PNG;
  if (ext == ".svg") return Kind::SVG;
  if (ext == ".pdf") return Kind::PDF;
  throw PlotError("--plot " + path + ": the name must end in .png, .svg or .pdf");
}

// A figure drawn onto the surface its file name asks for, written under a
// temporary name and renamed when complete.
// Where cairo's bytes go: the figure's file, and the first write's failure.
struct FigureSink {
  int fd = -1;
  int error = 0;  // errno of the first failed write
};

cairo_status_t write_out(void* closure, const unsigned char* data, unsigned int length) {
  auto& sink = *static_cast<FigureSink*>(closure);
  while (length > 0 && sink.error == 0) {
    const ssize_t n = ::write(sink.fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      sink.error = n < 0 ? errno : EIO;
      break;
    }
    data += n;
    length -= static_cast<unsigned int>(n);
  }
  return sink.error == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

class Figure {
 public:
  Figure(const std::string& path, double width, double height)
      : path_(path), kind_(kind_of(path)) {
    const std::filesystem::path p(path);
    temporary_ = (p.parent_path() / ("." + p.filename().string() + ".part-" + std::to_string(::getpid())))
                     .string();
    remove_on_break(temporary_);
    // The file is written through zuk-run's own writes, so that a failure
    // is told with the system's reason (a full disk, a read-only one), not
    // only as cairo's "error while writing to output stream".
    sink_.fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (sink_.fd < 0) {
      const int error = errno;
      keep_on_break(temporary_);
      throw PlotError("cannot write the figure " + path_ + ": " + std::strerror(error));
    }
    switch (kind_) {
      case Kind::PNG:
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                              static_cast<int>(height));
        break;
      case Kind::SVG: surface_ = cairo_svg_surface_create_for_stream(write_out, &sink_, width, height); break;
      case Kind::PDF: surface_ = cairo_pdf_surface_create_for_stream(write_out, &sink_, width, height); break;
    }
    cr_ = cairo_create(surface_);
    cairo_set_source_rgb(cr_, 1, 1, 1);
    cairo_paint(cr_);
    cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }
  Figure(const Figure&) = delete;
  Figure& operator=(const Figure&) = delete;
  ~Figure() {
    if (cr_ != nullptr) cairo_destroy(cr_);
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    if (sink_.fd >= 0) ::close(sink_.fd);
    if (!done_) {
      std::remove(temporary_.c_str());
      keep_on_break(temporary_);
    }
  }

  cairo_t* cr() { return cr_; }

  void finish() {
    cairo_status_t status = cairo_status(cr_);
    if (status == CAIRO_STATUS_SUCCESS && kind_ == Kind::PNG) {
      status = cairo_surface_write_to_png_stream(surface_, write_out, &sink_);
    }
    cairo_destroy(cr_);
    cr_ = nullptr;
    cairo_surface_finish(surface_);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
    cairo_surface_destroy(surface_);
    surface_ = nullptr;
    if (sink_.error == 0 && (::fsync(sink_.fd) != 0 || ::close(sink_.fd) != 0)) sink_.error = errno;
    else if (sink_.error != 0) ::close(sink_.fd);
    sink_.fd = -1;
    if (sink_.error != 0) {
      throw PlotError("cannot write the figure " + path_ + ": " + std::strerror(sink_.error));
    }
    if (status != CAIRO_STATUS_SUCCESS) {
      throw PlotError("cannot write the figure " + path_ + ": " + cairo_status_to_string(status));
    }
    const auto hold = hold_breaks();
    if (std::rename(temporary_.c_str(), path_.c_str()) != 0) {
      throw PlotError("cannot write the figure " + path_);
    }
    keep_on_break(temporary_);
    done_ = true;
  }

 private:
  std::string path_;
  FigureSink sink_;
  std::string temporary_;
  Kind kind_;
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  bool done_ = false;
};

void text_at(cairo_t* cr, double x, double y, const std::string& text, double size, double align_x,
             double align_y) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  cairo_move_to(cr, x - align_x * e.width - e.x_bearing, y - align_y * e.height - e.y_bearing);
  cairo_show_text(cr, text.c_str());
}

// `text` cut, at a character's start, to what fits in `width` at `size`,
// with an ellipsis where it was cut: a label of a kilobyte stays inside the
// figure.
std::string fitted_text(cairo_t* cr, const std::string& text, double size, double width) {
  cairo_set_font_size(cr, size);
  const auto fits = [&](const std::string& t) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, t.c_str(), &e);
    return e.x_advance <= width;
  };
  if (fits(text)) return text;
  std::size_t cut = std::min<std::size_t>(text.size(), 256);
  for (;;) {
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
    const std::string shown = text.substr(0, cut) + "\u2026";
    if (cut == 0 || fits(shown)) return shown;
    --cut;
  }
}

std::string tick_text(double v, double step) {
  char text[32];
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  std::snprintf(text, sizeof text, "%.*f", decimals, std::abs(v) < step / 1e6 ? 0.0 : v);
  return text;
}

// Steps of 1, 2 or 5 times a power of ten, about `count` of them over the span.
double nice_step(double span, int count) {
  if (!(span > 0)) return 1;
  const double raw = span / count;
  const double power = std::pow(10, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0}) {
    if (raw <= m * power) return m * power;
  }
  return 10 * power;
}

struct Axis {
  double lo = 0, hi = 1;
  double pixel_lo = 0, pixel_hi = 1;
  double at(double v) const { return pixel_lo + (v - lo) / (hi - lo) * (pixel_hi - pixel_lo); }
};

Axis padded_axis(double lo, double hi, double pixel_lo, double pixel_hi) {
  if (!(hi > lo)) {
    lo -= 1;
    hi += 1;
  }
  const double step = nice_step(hi - lo, 5);
  return Axis{std::floor(lo / step) * step, std::ceil(hi / step) * step, pixel_lo, pixel_hi};
}

// Frame, grid lines and tick labels of one panel.
void draw_axes(cairo_t* cr, const Axis& x, const Axis& y, const std::string& y_title,
               bool x_labels, const std::string& x_title) {
  cairo_set_line_width(cr, 1);
  const double ystep = nice_step(y.hi - y.lo, 5);
  for (double v = y.lo; v <= y.hi + ystep / 1e6; v += ystep) {
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_move_to(cr, x.pixel_lo, y.at(v));
    cairo_line_to(cr, x.pixel_hi, y.at(v));
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    text_at(cr, x.pixel_lo - 6, y.at(v), tick_text(v, ystep), 11, 1, 0.5);
  }
  const double xstep = nice_step(x.hi - x.lo, 8);
  for (double v = std::ceil(x.lo / xstep) * xstep; v <= x.hi + xstep / 1e6; v += xstep) {
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_move_to(cr, x.at(v), y.pixel_lo);
    cairo_line_to(cr, x.at(v), y.pixel_hi);
    cairo_stroke(cr);
    if (x_labels) {
      cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
      text_at(cr, x.at(v), y.pixel_lo + 6, tick_text(v, xstep), 11, 0.5, 0);
    }
  }
  cairo_set_source_rgb(cr, 0.3, 0.3, 0.3);
  cairo_rectangle(cr, x.pixel_lo, y.pixel_hi, x.pixel_hi - x.pixel_lo, y.pixel_lo - y.pixel_hi);
  cairo_stroke(cr);
  cairo_save(cr);
  cairo_translate(cr, 18, (y.pixel_lo + y.pixel_hi) / 2);
  cairo_rotate(cr, -std::numbers::pi / 2);
  text_at(cr, 0, 0, y_title, 12, 0.5, 0.5);
  cairo_restore(cr);
  if (!x_title.empty()) text_at(cr, (x.pixel_lo + x.pixel_hi) / 2, y.pixel_lo + 26, x_title, 12, 0.5, 0);
}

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
void draw_track(cairo_t* cr, const std::vector<PlotFrame>& frames, const Axis& x, const Axis& y,
                const std::function<double(const PlotFrame&)>& value) {
  for (const Column& c : columns_of(frames, x, value, value)) {
    if (c.joined) {
      cairo_line_to(cr, c.x_first, y.at(c.first));
    } else {
      cairo_move_to(cr, c.x_first, y.at(c.first));
    }
    if (c.count > 1) {
      const double middle = (c.x_first + c.x_last) / 2;
      cairo_line_to(cr, middle, y.at(c.lo_first ? c.lo : c.hi));
      cairo_line_to(cr, middle, y.at(c.lo_first ? c.hi : c.lo));
      cairo_line_to(cr, c.x_last, y.at(c.last));
    }
  }
  cairo_stroke(cr);
}

// The band between lower and upper over each run of loud frames.
void draw_band(cairo_t* cr, const std::vector<PlotFrame>& frames, const Axis& x, const Axis& y) {
  const std::vector<Column> columns = columns_of(
      frames, x, [](const PlotFrame& f) { return f.khz_centroid - f.khz_sd; },
      [](const PlotFrame& f) { return f.khz_centroid + f.khz_sd; });
  std::size_t i = 0;
  while (i < columns.size()) {
    std::size_t end = i + 1;
    while (end < columns.size() && columns[end].joined) ++end;
    for (std::size_t j = i; j < end; ++j) {
      const Column& c = columns[j];
      if (j == i) cairo_move_to(cr, c.x_first, y.at(c.hi));
      else cairo_line_to(cr, c.x_first, y.at(c.hi));
      if (c.count > 1) cairo_line_to(cr, c.x_last, y.at(c.hi));
    }
    for (std::size_t j = end; j-- > i;) {
      const Column& c = columns[j];
      if (c.count > 1) cairo_line_to(cr, c.x_last, y.at(c.lo));
      cairo_line_to(cr, c.x_first, y.at(c.lo));
    }
    cairo_close_path(cr);
    cairo_fill(cr);
    i = end;
  }
}

}  // namespace

void check_plot_name(const std::string& path) { kind_of(path); }

std::vector<std::string> plot_names(const std::string& path, const std::vector<std::string>& recordings,
                                    bool with_summary) {
  std::vector<std::string> names;
  if (recordings.size() == 1) {
    names.push_back(path);
  } else {
    for (const std::string& r : recordings) names.push_back(plot_name_with(path, default_label(r)));
  }
  if (with_summary) names.push_back(plot_name_with(path, "summary"));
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
  const Axis level = panel_y(0, level_lo, level_hi);
  const Axis khz = panel_y(1, 0, khz_hi);
  const Axis bark = panel_y(2, bark_lo, bark_hi);

  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  text_at(cr, LEFT, 18, std::filesystem::path(report.recording).filename().string(), 15, 0, 0);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);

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
  double run_x0 = 0, run_x1 = 0, labels_end = -1e300;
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
    if (middle - e.width / 2 >= labels_end + 4) {
      cairo_set_source_rgb(cr, c.r * 0.7, c.g * 0.7, c.b * 0.7);
      text_at(cr, middle, TOP - 6, label, 13, 0.5, 1);
      labels_end = middle + e.width / 2;
    }
  }
  if (run_colour) shade(*run_colour, run_x0, run_x1);
  draw_axes(cr, x, level, "level (dB)", false, "");
  draw_axes(cr, x, khz, "centroid \u00B1 sd (kHz)", false, "");
  draw_axes(cr, x, bark, "centroid (Bark)", true, "time (s)");

  cairo_set_line_width(cr, 1.6);
  cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
  draw_track(cr, frames, x, level, [](const PlotFrame& f) { return f.level_db; });
  cairo_set_source_rgba(cr, 0.0, 0.45, 0.70, 0.25);
  draw_band(cr, frames, x, khz);
  cairo_set_source_rgb(cr, 0.0, 0.35, 0.60);
  draw_track(cr, frames, x, khz, [](const PlotFrame& f) { return f.khz_centroid; });
  cairo_set_source_rgb(cr, 0.70, 0.25, 0.0);
  draw_track(cr, frames, x, bark, [](const PlotFrame& f) { return f.bark_centroid; });
  figure.finish();
}

void plot_summary(const std::string& path,
                  const std::vector<std::shared_ptr<const SegmentReport>>& reports,
                  const std::vector<std::string>& label_order) {
  const double width = 760, height = 600, legend = 140;
  Figure figure(path, width, height);
  cairo_t* cr = figure.cr();
  double c_lo = 1e300, c_hi = -1e300, s_lo = 1e300, s_hi = -1e300;
  for (const auto& r : reports) {
    for (const PlotSegment& s : r->segments) {
      if (!s.khz_centroid || !s.khz_sd) continue;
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
  cairo_set_source_rgb(cr, 0.1, 0.1, 0.1);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  text_at(cr, LEFT, 18, "Segments: spectral centroid against sd", 15, 0, 0);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  draw_axes(cr, x, y, "sd (kHz)", true, "centroid (kHz)");
  const LabelColours colours(label_order);
  for (const auto& r : reports) {
    for (const PlotSegment& s : r->segments) {
      if (!s.khz_centroid || !s.khz_sd) continue;
      const Colour c = colours.of(s.label);
      cairo_set_source_rgba(cr, c.r, c.g, c.b, 0.85);
      cairo_arc(cr, x.at(*s.khz_centroid), y.at(*s.khz_sd), 5, 0, 2 * std::numbers::pi);
      cairo_fill(cr);
    }
  }
  // As many labels as the legend has room for, then how many more.
  const std::size_t room = static_cast<std::size_t>((height - BOTTOM - TOP - 10) / 20);
  const std::size_t shown = label_order.size() <= room ? label_order.size() : room - 1;
  double ly = TOP + 10;
  for (std::size_t i = 0; i < shown; ++i) {
    const std::string& label = label_order[i];
    const Colour c = PALETTE[i % std::size(PALETTE)];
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
  figure.finish();
}

void release_plot_caches() {
  cairo_debug_reset_static_data();
  FcFini();
}

}  // namespace zuk::zuk_run
