/*
 * Gathers each frame's finished line in a buffered output that begin must open first.
 */
#include "runs/result_file.h"

#include "runs/result_line.h"

namespace zuk {

static_assert(RESULT_LINE_MAX + 2 <= TextOutput::LONGEST_LINE, "a result line and its CR LF fit the output's margin");

void ResultFile::begin() { out_.open(name_, {site::RESULT_CREATE, site::RESULT_WRITE, site::RESULT_CLOSE}); }

void ResultFile::frame(const AnalysisFrame& frame) {
  out_.put(frame.line);
  // Writes the buffer once past its threshold, so this may raise.
  out_.end_line();
}

void ResultFile::end() { out_.close(); }

}  // namespace zuk
