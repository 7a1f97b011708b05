/*
 * Starts the sample stream with the empty message, then hands each read to standard input.
 */
#include "host/host_samples.h"

#include "host/host_link.h"
#include "host/protocol_texts.h"

namespace zuk {

void HostSampleSource::begin() { send_message(protocol::START_OF_STREAM); }

std::size_t HostSampleSource::read(void* bytes, std::size_t count) { return read_raw(bytes, count); }

}  // namespace zuk
