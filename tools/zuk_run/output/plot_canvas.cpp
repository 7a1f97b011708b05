/*
 * Draws a figure with cairo into a temporary file and renames it once it is complete. A Figure
 * lends its cairo context for axes, texts and shading; finish then takes a callback that draws the
 * data through Marks. For PNG and PDF that is CairoMarks, on the same context. For SVG it is
 * SvgMarks, which writes its own elements after cairo has ended its output but before the closing
 * tag, which Sink holds back. finish ends the context, so everything drawn on it has to come
 * first.
 */
#include "tools/zuk_run/output/plot_canvas.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <numbers>

#include "tools/zuk_run/files/break_guard.h"
#include "tools/zuk_run/output/plot_layout.h"

namespace zuk::zuk_run {
namespace {

// Distinct hues that stay apart for the colour-blind (Okabe and Ito), then
// four more of the same lightness, so that no colour comes twice before the
// thirteenth label.
constexpr Colour PALETTE[] = {{0.00, 0.45, 0.70}, {0.90, 0.62, 0.00}, {0.00, 0.62, 0.45}, {0.80, 0.47, 0.65},
                              {0.34, 0.71, 0.91}, {0.84, 0.37, 0.00}, {0.94, 0.89, 0.26}, {0.35, 0.35, 0.35},
                              {0.53, 0.13, 0.33}, {0.27, 0.67, 0.60}, {0.60, 0.60, 0.20}, {0.40, 0.20, 0.60}};
// Keeps the promise above when the palette is edited: colours are taken modulo its size, so a
// shorter one would repeat sooner.
static_assert(std::size(PALETTE) >= 12);

enum class Kind { PNG, SVG, PDF };

// The case of the extension does not matter: plot.PNG is a PNG. A name that is only ".png" counts
// as a stem without extension and throws.
Kind kind_of(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  if (ext == ".png") return Kind::PNG;
  if (ext == ".svg") return Kind::SVG;
  if (ext == ".pdf") return Kind::PDF;
  throw PlotError("--plot " + path + ": the name must end in .png, .svg or .pdf");
}

// Writes as many decimals as the step needs: a step of 10 gives none, 0.05 gives ceil(1.30) = 2.
// The 1e-9 keeps rounding in log10 from adding a decimal at steps such as 0.1. A value within a
// millionth of a step of zero is a rest of the repeated adding, and is written as 0 so that no
// "-0" appears.
std::string tick_text(double v, double step) {
  char text[32];
  const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  std::snprintf(text, sizeof text, "%.*f", decimals, std::abs(v) < step / 1e6 ? 0.0 : v);
  return text;
}

}  // namespace

LabelColours::LabelColours(const std::vector<std::string>& order) {
  // emplace leaves a key that is there alone, so a label listed twice keeps its first place.
  for (std::size_t i = 0; i < order.size(); ++i) place_.emplace(order[i], i);
}

// A label not in the order takes the place after the known ones, so all unknown labels share one
// colour.
Colour LabelColours::of(const std::string& label) const {
  const auto at = place_.find(label);
  return PALETTE[(at == place_.end() ? place_.size() : at->second) % std::size(PALETTE)];
}

Colour LabelColours::at(std::size_t place) { return PALETTE[place % std::size(PALETTE)]; }

// Where cairo's bytes go: the figure's file, and the first write's failure.
// An SVG's last bytes are held back, so that the marks can be written
// before its closing tag.
struct Figure::Sink {
  // -1 while no file is open, and again once finish has closed it, so that the destructor does not
  // close it twice.
  int fd = -1;
  int error = 0;  // errno of the first failed write
  // Set for SVG only; with it write_out keeps the newest bytes in `tail`.
  bool hold = false;
  std::string tail;  // held back

  // Must cover the closing tag and whatever follows it: "</svg>" and a newline take 7 bytes.
  static constexpr std::size_t HELD = 64;

  // Writes all the bytes or records why not. A short write goes on from where it stopped, and an
  // interrupted one is tried again. After the first failure nothing more is written, so the file
  // never has a hole in its middle and `error` keeps the first cause.
  void put(const char* data, std::size_t length) {
    while (length > 0 && error == 0) {
      const ssize_t n = ::write(fd, data, length);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A write of 0 bytes sets no errno, so EIO stands in and the loop cannot spin.
        error = n < 0 ? errno : EIO;
        break;
      }
      data += n;
      length -= static_cast<std::size_t>(n);
    }
  }
  void put(std::string_view text) { put(text.data(), text.size()); }

  // The callback cairo hands its output to, in pieces of any length. With `hold` the last 64 bytes
  // seen stay in `tail` and older ones go out in order. An error status returned here makes cairo
  // report the failure on its surface.
  static cairo_status_t write_out(void* closure, const unsigned char* bytes, unsigned int length) {
    auto& sink = *static_cast<Sink*>(closure);
    const auto* data = reinterpret_cast<const char*>(bytes);
    if (!sink.hold) {
      sink.put(data, length);
    } else if (length >= HELD) {
      // The piece alone fills the tail, so the old tail goes out first: of 100 bytes, 36 follow it
      // to the file and 64 are held.
      sink.put(sink.tail);
      sink.put(data, length - HELD);
      sink.tail.assign(data + length - HELD, HELD);
    } else {
      // A short piece joins the tail and only the excess leaves: 60 held and 10 new make 70, so
      // the oldest 6 are written.
      sink.tail.append(data, length);
      if (sink.tail.size() > HELD) {
        sink.put(sink.tail.data(), sink.tail.size() - HELD);
        sink.tail.erase(0, sink.tail.size() - HELD);
      }
    }
    return sink.error == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
  }
};

namespace {

// Draws the marks of PNG and PDF figures. The kind and the title are ignored; they serve only the
// elements of an SVG.
class CairoMarks final : public Marks {
 public:
  explicit CairoMarks(cairo_t* cr) : cr_(cr) {}
  void line(const std::vector<Point>& points, const Colour& c, double alpha, double width, const char*) override {
    cairo_set_source_rgba(cr_, c.r, c.g, c.b, alpha);
    cairo_set_line_width(cr_, width);
    bool drawing = false;
    for (const Point& p : points) {
      // A NaN y lifts the pen: the next point starts a new stretch, and one stroke at the end
      // draws them all.
      if (std::isnan(p.y)) {
        drawing = false;
        continue;
      }
      if (drawing) cairo_line_to(cr_, p.x, p.y);
      else cairo_move_to(cr_, p.x, p.y);
      drawing = true;
    }
    cairo_stroke(cr_);
  }
  void area(const std::vector<Point>& outline, const Colour& c, double alpha, const char*) override {
    if (outline.empty()) return;
    cairo_set_source_rgba(cr_, c.r, c.g, c.b, alpha);
    cairo_move_to(cr_, outline[0].x, outline[0].y);
    for (const Point& p : outline) cairo_line_to(cr_, p.x, p.y);
    cairo_close_path(cr_);
    cairo_fill(cr_);
  }
  void dot(Point at, double radius, const Colour& c, double alpha, const char*, const std::string&) override {
    cairo_set_source_rgba(cr_, c.r, c.g, c.b, alpha);
    // With a current point left, cairo_arc would join it to the circle by a line.
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, at.x, at.y, radius, 0, 2 * std::numbers::pi);
    cairo_fill(cr_);
  }
  void text(Point at, const std::string& text, double size, double align_x, const Colour& c, const char*,
            bool bold) override {
    cairo_set_source_rgb(cr_, c.r, c.g, c.b);
    if (bold) cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
    text_at(cr_, at.x, at.y, text, size, align_x, 0.5);
    // The face is state of the context, and other texts count on the normal weight set by the
    // constructor.
    if (bold) cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  }

 private:
  cairo_t* cr_;
};

// Escapes text for both element content and quoted attributes, so a label a<b is written as
// a&lt;b.
std::string xml_text(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters have no place in XML 1.0.
        if (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n') out += c;
    }
  }
  return out;
}

// Tenths of a point: finer than any screen or print shows.
std::string number(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// Scales each part from 0..1 to 0..255, clamped and rounded: {0, 0.62, 0.45} becomes
// rgb(0,158,115).
std::string colour_text(const Colour& c) {
  const auto byte = [](double v) {
    return std::to_string(static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)));
  };
  return "rgb(" + byte(c.r) + "," + byte(c.g) + "," + byte(c.b) + ")";
}

// The marks as SVG elements, each written at once: nothing of them is kept.
class SvgMarks final : public Marks {
 public:
  explicit SvgMarks(Figure::Sink& sink) : sink_(sink) {}
  // Builds one path with a new M after each NaN: (1,2), (3,4), NaN, (7,1), (9,1) gives "M1.0 2.0
  // L3.0 4.0 M7.0 1.0 L9.0 1.0". `kind` goes into the attribute unescaped, here and in the other
  // marks, so it must be a plain word.
  void line(const std::vector<Point>& points, const Colour& c, double alpha, double width, const char* kind) override {
    std::string d;
    bool drawing = false;
    for (const Point& p : points) {
      if (std::isnan(p.y)) {
        drawing = false;
        continue;
      }
      d += (drawing ? " L" : (d.empty() ? "M" : " M")) + number(p.x) + " " + number(p.y);
      drawing = true;
    }
    if (d.empty()) return;
    sink_.put("<path class=\"" + std::string(kind) + "\" d=\"" + d + "\" fill=\"none\" stroke=\"" + colour_text(c) +
              "\" stroke-opacity=\"" + number(alpha) + "\" stroke-width=\"" + number(width) +
              "\" stroke-linejoin=\"round\"/>\n");
  }
  void area(const std::vector<Point>& outline, const Colour& c, double alpha, const char* kind) override {
    if (outline.empty()) return;
    std::string d;
    for (const Point& p : outline) d += (d.empty() ? "M" : " L") + number(p.x) + " " + number(p.y);
    sink_.put("<path class=\"" + std::string(kind) + "\" d=\"" + d + " Z\" fill=\"" + colour_text(c) +
              "\" fill-opacity=\"" + number(alpha) + "\" stroke=\"none\"/>\n");
  }
  void dot(Point at, double radius, const Colour& c, double alpha, const char* kind,
           const std::string& title) override {
    std::string e = "<circle class=\"" + std::string(kind) + "\" cx=\"" + number(at.x) + "\" cy=\"" + number(at.y) +
                    "\" r=\"" + number(radius) + "\" fill=\"" + colour_text(c) + "\" fill-opacity=\"" + number(alpha) +
                    "\"";
    // The title is a child element, so a circle with one needs a closing tag.
    e += title.empty() ? "/>\n" : "><title>" + xml_text(title) + "</title></circle>\n";
    sink_.put(e);
  }
  void text(Point at, const std::string& text, double size, double align_x, const Colour& c, const char* kind,
            bool bold) override {
    // SVG has three anchors, not a fraction, so align_x goes to the nearest in meaning: below 0.25
    // start, above 0.75 end, between them middle.
    const char* anchor = align_x < 0.25 ? "start" : align_x > 0.75 ? "end" : "middle";
    // SVG places text by its baseline, so y moves down by 0.36 of the size to centre the text
    // roughly on the point, as CairoMarks does by measuring: size 15 at y 18 gets its baseline at
    // 23.4.
    sink_.put("<text class=\"" + std::string(kind) + "\" x=\"" + number(at.x) + "\" y=\"" + number(at.y + 0.36 * size) +
              "\" font-family=\"sans-serif\" font-size=\"" + number(size) + "\" text-anchor=\"" + anchor +
              "\" fill=\"" + colour_text(c) + "\"" + (bold ? " font-weight=\"bold\"" : "") + ">" + xml_text(text) +
              "</text>\n");
  }

 private:
  Figure::Sink& sink_;
};

}  // namespace

// Only the exception matters here; the kind itself is dropped.
void check_figure_kind(const std::string& path) { kind_of(path); }

// The kind is settled first, so a bad extension throws before any file is made. The temporary file
// lies in the figure's own folder, so the rename stays on one file system; figs/plot.png in
// process 4711 is written as figs/.plot.png.part-4711.
Figure::Figure(const std::string& path, double width, double height) : path_(path), sink_(std::make_unique<Sink>()) {
  const Kind kind = kind_of(path);
  svg_ = kind == Kind::SVG;
  png_ = kind == Kind::PNG;
  sink_->hold = svg_;
  const std::filesystem::path p(path);
  temporary_ = (p.parent_path() / ("." + p.filename().string() + ".part-" + std::to_string(::getpid()))).string();
  // Called before the file exists, so that there is no moment with a file and no entry for it.
  // Each way out, a failed open, the destructor or the rename, calls keep_on_break in turn.
  remove_on_break(temporary_);
  // The file is written through zuk-run's own writes, so that a failure
  // is told with the system's reason (a full disk, a read-only one), not
  // only as cairo's "error while writing to output stream".
  sink_->fd = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (sink_->fd < 0) {
    // Saved at once, since the next calls may change errno. The destructor does not run when a
    // constructor throws, so the entry is taken back here.
    const int error = errno;
    keep_on_break(temporary_);
    throw PlotError("cannot write the figure " + path_ + ": " + std::strerror(error));
  }
  switch (kind) {
    case Kind::PNG:
      // An image surface lives in memory: a PNG's bytes reach the sink only in finish, while the
      // other two kinds stream through write_out.
      surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width), static_cast<int>(height));
      break;
    case Kind::SVG: surface_ = cairo_svg_surface_create_for_stream(Sink::write_out, sink_.get(), width, height); break;
    case Kind::PDF: surface_ = cairo_pdf_surface_create_for_stream(Sink::write_out, sink_.get(), width, height); break;
  }
  // A surface that could not be made is not checked here: cairo then gives a context in an error
  // state, which finish reports.
  cr_ = cairo_create(surface_);
  cairo_set_source_rgb(cr_, 1, 1, 1);
  cairo_paint(cr_);
  cairo_select_font_face(cr_, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

// The surface goes before the file is closed, because destroying an unfinished SVG or PDF surface
// can still write through the sink. Unless finish got as far as the rename, the temporary file is
// removed and a figure already at the path is left as it was.
Figure::~Figure() {
  if (cr_ != nullptr) cairo_destroy(cr_);
  if (surface_ != nullptr) cairo_surface_destroy(surface_);
  if (sink_->fd >= 0) ::close(sink_->fd);
  if (!done_) {
    std::remove(temporary_.c_str());
    keep_on_break(temporary_);
  }
}

// Call it once, and use no pointer from cr() afterwards. `marks` may be empty. Whatever it draws
// lies over what is on the context, in all three kinds. On any failure it throws PlotError and
// leaves the temporary file to the destructor.
void Figure::finish(const std::function<void(Marks&)>& marks) {
  Sink& sink = *sink_;
  if (marks && !svg_) {
    CairoMarks drawn(cr_);
    marks(drawn);
  }
  // A cairo context keeps its first error and ignores later drawing, so this one look covers all
  // calls since the constructor.
  cairo_status_t status = cairo_status(cr_);
  if (status == CAIRO_STATUS_SUCCESS && png_)
    status = cairo_surface_write_to_png_stream(surface_, Sink::write_out, &sink);
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_finish(surface_);
  // Asked again after the surface is finished, because that is when the last of an SVG or PDF is
  // written and can fail.
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
  cairo_surface_destroy(surface_);
  surface_ = nullptr;
  if (svg_ && status == CAIRO_STATUS_SUCCESS) {
    // Splits the held bytes at the closing tag. With 64 held that end in "</svg>" and a newline,
    // 57 go out, then the marks, then the last 7. SvgMarks writes by put, past the holding back,
    // so the order in the file is the order of these calls.
    const std::size_t end = sink.tail.rfind("</svg>");
    sink.put(std::string_view(sink.tail).substr(0, end == std::string::npos ? sink.tail.size() : end));
    if (marks) {
      SvgMarks written(sink);
      marks(written);
    }
    if (end != std::string::npos) sink.put(std::string_view(sink.tail).substr(end));
  }
  if (sink.error == 0 && (::fsync(sink.fd) != 0 || ::close(sink.fd) != 0)) sink.error = errno;
  else if (sink.error != 0) ::close(sink.fd);
  sink.fd = -1;
  // The sink's error comes first: a failed write also leaves cairo in error, but errno tells the
  // cause.
  if (sink.error != 0) throw PlotError("cannot write the figure " + path_ + ": " + std::strerror(sink.error));
  if (status != CAIRO_STATUS_SUCCESS) {
    throw PlotError("cannot write the figure " + path_ + ": " + cairo_status_to_string(status));
  }
  // Lives to the end of the function, so it spans the rename, keep_on_break and done_ together.
  const auto hold = hold_breaks();
  // Replaces an older figure in one step. If it fails, done_ is still false and the destructor
  // removes the temporary file.
  if (std::rename(temporary_.c_str(), path_.c_str()) != 0) throw PlotError("cannot write the figure " + path_);
  keep_on_break(temporary_);
  done_ = true;
}

// Aligns the inked box of the text, not its baseline: align 0 puts its left or top edge at the
// point, 0.5 its middle, 1 its right or bottom edge. The bearings are taken off because cairo's
// box is measured from the pen's position. The colour and face are the caller's; the font size
// stays changed.
void text_at(cairo_t* cr, double x, double y, const std::string& text, double size, double align_x, double align_y) {
  cairo_set_font_size(cr, size);
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  cairo_move_to(cr, x - align_x * e.width - e.x_bearing, y - align_y * e.height - e.y_bearing);
  cairo_show_text(cr, text.c_str());
  // No current point left behind: an arc drawn next would start with a
  // line from the text's end.
  cairo_new_path(cr);
}

void bold_text_at(cairo_t* cr, double x, double y, const std::string& text, double size) {
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_BOLD);
  text_at(cr, x, y, text, size, 0, 0);
  cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
}

std::string khz_text(double khz) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", khz);
  return text;
}

// Returns the text, or a shorter start of it with an ellipsis that fits `width`. The start is cut
// a byte at a time and measured again, never inside a UTF-8 character. If no character fits, the
// ellipsis comes back alone, even where it is too wide itself.
std::string fitted_text(cairo_t* cr, const std::string& text, double size, double width) {
  cairo_set_font_size(cr, size);
  const auto fits = [&](const std::string& t) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, t.c_str(), &e);
    return e.x_advance <= width;
  };
  if (fits(text)) return text;
  // Bounds the number of measurings for a very long text; one of 10000 bytes is tried from its
  // first 256.
  std::size_t cut = std::min<std::size_t>(text.size(), 256);
  for (;;) {
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0u) == 0x80u) --cut;
    const std::string shown = text.substr(0, cut) + "\u2026";
    if (cut == 0 || fits(shown)) return shown;
    // May land inside a character of several bytes; the loop above then steps back to its first
    // byte and drops it whole.
    --cut;
  }
}

// Widens the range outward to whole steps: 12 to 47 with step 10 becomes 10 to 50, and ends
// already on a step stay. An empty range is opened by 1 each way first, so 20 to 20 becomes 19 to
// 21 and then 10 to 30; without that nice_step would get a width of 0. A step that is not positive
// is chosen here.
Axis padded_axis(double lo, double hi, double pixel_lo, double pixel_hi, double step) {
  if (!(hi > lo)) {
    lo -= 1;
    hi += 1;
  }
  if (!(step > 0)) step = nice_step(hi - lo, 5);
  return Axis{std::floor(lo / step) * step, std::ceil(hi / step) * step, pixel_lo, pixel_hi, step};
}

// Draws the grid and tick labels, then the frame over them, then the titles. For y, pixel_lo is
// the bottom edge and so the larger number, which is why the frame's height is pixel_lo minus
// pixel_hi.
void draw_axes(cairo_t* cr, const Axis& x, const Axis& y, const std::string& y_title, bool x_labels,
               const std::string& x_title) {
  cairo_set_line_width(cr, 1);
  const double ystep = y.step > 0 ? y.step : nice_step(y.hi - y.lo, 5);
  // Starts at the first multiple of the step in the range, 20 for a low end of 12 and a step of
  // 10. The small allowances at both ends keep a tick that rounding pushes just past the edge.
  for (double v = std::ceil(y.lo / ystep - 1e-9) * ystep; v <= y.hi + ystep / 1e6; v += ystep) {
    cairo_set_source_rgb(cr, 0.88, 0.88, 0.88);
    cairo_move_to(cr, x.pixel_lo, y.at(v));
    cairo_line_to(cr, x.pixel_hi, y.at(v));
    cairo_stroke(cr);
    cairo_set_source_rgb(cr, 0.2, 0.2, 0.2);
    text_at(cr, x.pixel_lo - 6, y.at(v), tick_text(v, ystep), 11, 1, 0.5);
  }
  const double xstep = nice_step(x.hi - x.lo, 8);
  for (double v = std::ceil(x.lo / xstep - 1e-9) * xstep; v <= x.hi + xstep / 1e6; v += xstep) {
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
  // Turns the title to read upwards, centred on the axis; save and restore keep the rotation from
  // the texts drawn later.
  cairo_save(cr);
  cairo_translate(cr, 18, (y.pixel_lo + y.pixel_hi) / 2);
  cairo_rotate(cr, -std::numbers::pi / 2);
  text_at(cr, 0, 0, y_title, 12, 0.5, 0.5);
  cairo_restore(cr);
  if (!x_title.empty()) text_at(cr, (x.pixel_lo + x.pixel_hi) / 2, y.pixel_lo + 26, x_title, 12, 0.5, 0);
}

}  // namespace zuk::zuk_run
