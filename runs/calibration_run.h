// The calibration run: the average power spectrum of all loud frames,
// written to the calibration file after the stream has ended.
#pragma once

#include "core/settings.h"

namespace zuk {

void run_calibration(const Settings& s);

}  // namespace zuk
