// One line of the result file, built in fixed storage:
//   time TAB level TAB 4 kHz moments TAB 4 Bark moments " t=" time " " label
// with a quiet frame's level and moments replaced by eight "0.000" fields.
// The reals are written by the piece set's writer (the same text either way).
#pragma once

#include <cstddef>
#include <string_view>

#include "core/number_text.h"
#include "core/settings.h"
#include "spectrum/moments.h"

namespace zuk {

// Two times, nine other reals with their tabs, the label and the glue.
inline constexpr std::size_t RESULT_LINE_MAX = 2 * REAL_TEXT_MAX + 9 * (1 + REAL_TEXT_MAX) + SETTING_TEXT_MAX + 8;

template <class Pieces>
class ResultLine {
 public:
  std::string_view loud(double time_ms, float level_db, const FrameMoments& m, const Settings& s) {
    used_ = 0;
    put_real(time_ms, 0, 0);
    time_size_ = used_;
    put('\t');
    put_real(level_db, 0, 1);
    put_moments(m.khz);
    put_moments(m.bark);
    put_end(s);
    return text();
  }

  std::string_view quiet(double time_ms, const Settings& s) {
    used_ = 0;
    put_real(time_ms, 0, 0);
    time_size_ = used_;
    for (int i = 0; i < 8; ++i) put("\t0.000");
    put_end(s);
    return text();
  }

 private:
  void put(char c) { text_[used_++] = c; }
  void put(std::string_view t) {
    for (char c : t) text_[used_++] = c;
  }
  template <class Value>  // float or double, written as its exact value
  void put_real(Value value, int width, int decimals) {
    used_ += Pieces::write_real(text_ + used_, value, width, decimals);
  }
  void put_moments(const MomentSet& m) {
    for (float value : {m.centroid, m.sd, m.skewness, m.kurtosis}) {
      put('\t');
      put_real(value, 0, 3);
    }
  }
  // The time opens the line and, padded to 3 characters, ends it: a real
  // written with a width is the same text padded on the left with blanks,
  // so the text at the start is copied. The label is cut as start-up cuts
  // it, which keeps the line within its storage for any Settings.
  void put_end(const Settings& s) {
    put(" t=");
    for (std::size_t pad = time_size_; pad < 3; ++pad) put(' ');
    for (std::size_t i = 0; i < time_size_; ++i) put(text_[i]);
    put(' ');
    put(std::string_view(s.sname).substr(0, SETTING_TEXT_MAX));
  }
  std::string_view text() const { return {text_, used_}; }

  char text_[RESULT_LINE_MAX];
  std::size_t used_ = 0;
  std::size_t time_size_ = 0;  // the time at the start of the line
};

}  // namespace zuk
