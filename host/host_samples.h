// The sample stream as the host sends it: raw reads of standard input,
// after the message that tells the host to start.
#pragma once

#include <string_view>

#include "signal/sample_source.h"

namespace zuk {

// The host's signal to start the stream is the empty message, which
// send_message puts on the wire as "initiate_binary_IO".
inline constexpr std::string_view STREAM_START_MESSAGE = "";

class HostSampleSource final : public SampleSource {
 public:
  void begin() override;  // sends STREAM_START_MESSAGE
  std::size_t read(void* bytes, std::size_t count) override;  // one read_raw
};

}  // namespace zuk
