#include "host/host_samples.h"

#include "host/host_link.h"

namespace zuk {

void HostSampleSource::begin() { send_message(STREAM_START_MESSAGE); }

std::size_t HostSampleSource::read(void* bytes, std::size_t count) { return read_raw(bytes, count); }

}  // namespace zuk
