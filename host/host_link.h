// The host link: zuk's only channel to the host application.
//
// Everything zuk says goes to standard output (fd 1), everything it hears
// comes from standard input (fd 0). Reads and writes are single system
// calls with no buffering anywhere: host replies and sample bytes share
// standard input, so no reader may hold bytes ahead of the next read.
// The texts of the messages are in host/protocol_texts.h; the exit report
// and the end of the process in host/process_end.h; breaks in
// runs/output_breaks.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/runtime_error.h"

namespace zuk {

inline constexpr std::size_t REPLY_MAX = 128;
inline constexpr std::size_t MESSAGE_MAX = 255;

// Opens /dev/null on any of fds 0, 1 and 2 that is closed, so that no file
// opened later takes the place of a standard stream (a result file on fd 1
// would receive the messages meant for the host). Called first in main().
void open_missing_standard_descriptors();

// One write(2) of exactly count bytes to fd 1. The outcome is not looked
// at: a short or failed write (the host has gone) is neither repeated nor
// reported. SIGPIPE is ignored, so a closed pipe cannot end the process.
void write_raw(const void* bytes, std::size_t count);

// One read(2) of at most count bytes from fd 0; the count read, 0 at the
// end of input. An interrupted read is retried; any other failure counts
// as the end of input (0), which ends a reply or the sample stream.
std::size_t read_raw(void* buffer, std::size_t count);

// Writes the text with one write_raw; the empty text (START_OF_STREAM) goes
// out as "initiate_binary_IO", the start signal of the sample stream.
void send_message(std::string_view text);

// One read of at most REPLY_MAX bytes: the host's reply, byte for byte.
std::string read_reply();

// Sends the prompt and parses the reply as a real; 0 when the reply is not
// wholly a number. A number too large for a double is runtime error 205.
double ask_number(std::string_view prompt);

// Sends the prompt and returns the reply unchanged (CR, LF and all).
std::string ask_text(std::string_view prompt);

}  // namespace zuk
