// The host link: zuk's only channel to the host application.
//
// Everything zuk says goes to standard output (fd 1), everything it hears
// comes from standard input (fd 0). Reads and writes are single system
// calls with no buffering anywhere: host replies and sample bytes share
// standard input, so no reader may hold bytes ahead of the next read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/runtime_error.h"

namespace zuk {

inline constexpr std::size_t REPLY_MAX = 128;
inline constexpr std::size_t MESSAGE_MAX = 255;

// How long the exit report waits for the host's part of the three-byte
// exchange before it sends the report anyway.
inline constexpr int EXIT_REPORT_WAIT_MS = 3000;

// One write(2) of exactly count bytes to fd 1. The outcome is not looked
// at: a short or failed write (the host has gone) is neither repeated nor
// reported. SIGPIPE is ignored, so a closed pipe cannot end the process.
void write_raw(const void* bytes, std::size_t count);

// One read(2) of at most count bytes from fd 0; the count read, 0 at the
// end of input. An interrupted read is retried; any other failure counts
// as the end of input (0), which ends a reply or the sample stream.
std::size_t read_raw(void* buffer, std::size_t count);

// Writes the text with one write_raw; an empty text goes out as
// "initiate_binary_IO", the start signal of the sample stream.
void send_message(std::string_view text);

// One read of at most REPLY_MAX bytes: the host's reply, byte for byte.
std::string read_reply();

// Sends the prompt and parses the reply as a real; 0 when the reply is not
// wholly a number. A number too large for a double is runtime error 205.
double ask_number(std::string_view prompt);

// Sends the prompt and returns the reply unchanged (CR, LF and all).
std::string ask_text(std::string_view prompt);

// Makes exit_report run at every end of the process and ignores SIGPIPE.
void install_exit_report();

// Records the runtime error that ends the process; exit_report sends it.
void set_pending_error(const RuntimeError& error);

// At the end of the process: when a runtime error is pending, read up to
// 3 bytes (bounded by EXIT_REPORT_WAIT_MS), write 3 zero bytes and send
// "error_cmd= code = C addr = SSSS:OOOO"; then clear the pending error.
void exit_report();

// The report text for a code and place (exposed for tests).
std::string error_report_text(int code, ErrorPlace place);

}  // namespace zuk
