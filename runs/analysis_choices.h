// What zuk-run's own runs may choose beyond the host's fixed analysis; the
// defaults are zuk's, and with them a run gives zuk's bytes.
#pragma once

#include "signal/frame_level.h"

namespace zuk {

struct AnalysisChoices {
  // y[t] = x[t] - preemphasis * x[t - 1]; 1, the first difference, is zuk's.
  double preemphasis = 1;
  // Frames at or below this level (as the level column reads) are quiet.
  double gate_db = LEVEL_GATE_DB;
  // Powers below 0 after the calibration is subtracted count as 0 in the
  // moments (spectral subtraction with a floor; zuk keeps them).
  bool cal_floor = false;
  // Mark the loud frames whose spectrum, after the calibration, is no
  // longer one (spectrum/cal_negative.h).
  bool flag_cal_negative = false;
  // Hand each loud frame's power spectrum to the sink with the frame
  // (AnalysisFrame::power), for measures beyond the moments.
  bool frame_spectra = false;
  // Hand each loud frame's transform to the sink as soon as it is made
  // (AnalysisSink::transformed): a caller adding up power spectra of its
  // own sets of frames then needs no second transform of them.
  bool frame_transforms = false;
};

}  // namespace zuk
