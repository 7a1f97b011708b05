// The sample stream as the host sends it: raw reads of standard input,
// after the message that tells the host to start.
#pragma once

#include "signal/sample_source.h"

namespace zuk {

class HostSampleSource final : public SampleSource {
 public:
  void begin() override;  // sends protocol::START_OF_STREAM
  std::size_t read(void* bytes, std::size_t count) override;  // one read_raw
};

}  // namespace zuk
