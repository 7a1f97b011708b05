/*
 * Describes the frame structures to numpy and writes frames as lines of text. The inner record is
 * registered before the one that contains it, because pybind11 looks up the dtype of each field
 * while it registers the outer structure. Lines are built number by number through one scratch
 * buffer, and each ends with CR and LF.
 */
#include "python/src/frame_records.h"

#include "core/number_text.h"
#include "core/precision.h"

namespace zuk::python {

void register_frame_dtype() {
  PYBIND11_NUMPY_DTYPE(FrameRecord, time_ms, first_sample, centre_s, loud, level_db, khz_centroid,
                       khz_sd, khz_skewness, khz_kurtosis, bark_centroid, bark_sd, bark_skewness,
                       bark_kurtosis);
  PYBIND11_NUMPY_DTYPE(SegmentFrameRecord, segment, position, frame);
}

pybind11::dtype segment_frame_dtype() { return pybind11::dtype::of<SegmentFrameRecord>(); }

pybind11::dtype frame_dtype() { return pybind11::dtype::of<FrameRecord>(); }

std::string format_lines(const FrameRecord* records, std::size_t count, std::string_view label) {
  std::string out;
  char text[REAL_TEXT_MAX + 8];
  const auto put_real = [&](Extended value, int width, int decimals) {
    // write_real fills the buffer and returns the length before append copies from it, so no
    // terminating zero is needed.
    out.append(text, write_real(text, value, width, decimals));
  };
  for (std::size_t i = 0; i < count; ++i) {
    const FrameRecord& r = records[i];
    put_real(r.time_ms, 0, 0);
    if (r.loud) {
      out += '\t';
      put_real(r.level_db, 0, 1);
      for (float m : {r.khz_centroid, r.khz_sd, r.khz_skewness, r.khz_kurtosis, r.bark_centroid,
                      r.bark_sd, r.bark_skewness, r.bark_kurtosis}) {
        out += '\t';
        put_real(m, 0, 3);
      }
    } else {
      for (int k = 0; k < 8; ++k) out += "\t0.000";
    }
    out += " t=";
    put_real(r.time_ms, 3, 0);
    out += ' ';
    out += label;
    out += "\r\n";
  }
  return out;
}

}  // namespace zuk::python
