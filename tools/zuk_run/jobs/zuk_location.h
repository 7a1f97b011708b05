// Finding the zuk program that zuk-run starts.
#pragma once

#include <string>

namespace zuk::zuk_run {

// The zuk program to run, as an absolute path: `given` when not empty;
// otherwise the first executable file among
//   1. "zuk" in the folder of the running zuk-run (the build tree),
//   2. zuk in the install prefix of that folder (FOLDER/../libexec/zuk/zuk,
//      FOLDER/../bin/zuk), so an installed tree can be moved as a whole,
//   3. zuk in the prefix zuk-run was built for (PREFIX/libexec/zuk/zuk,
//      PREFIX/bin/zuk), so a zuk-run copied alone still finds it,
//   4. "zuk" in a folder of PATH (empty entries skipped).
// Throws std::runtime_error naming every place looked at when none is.
std::string locate_zuk(const std::string& given);

}  // namespace zuk::zuk_run
