// The result file as the analysis run's sink: every frame's line, each
// ending in CR LF, in a file created as the stream is about to start.
#pragma once

#include <string>

#include "runs/analysis_sink.h"
#include "runs/text_output.h"

namespace zuk {

class ResultFile final : public AnalysisSink {
 public:
  // name: the file to create; an empty name is standard output. It is
  // read when the file is created and must live until then.
  explicit ResultFile(const std::string& name) : name_(name) {}

  void begin() override;  // creates the file: runtime errors at 0004:0005
  void frame(const AnalysisFrame& frame) override;  // writes at 0004:0006
  void end() override;    // writes the rest and closes: 0004:0006, 0004:0007

 private:
  const std::string& name_;
  TextOutput out_;
};

}  // namespace zuk
