// Every text zuk sends to the host, in the order in which they can occur.
// Messages have no separator and no line end: each goes out in one write,
// byte for byte, so these texts are also how a host tells them apart.
#pragma once

#include <string_view>

namespace zuk::protocol {

// The announcement, three messages that are not answered.
inline constexpr std::string_view ANNOUNCE_EXTENSION = "extension=ZUK";
inline constexpr std::string_view ANNOUNCE_LEADER = "leader";
inline constexpr std::string_view ANNOUNCE_INPUT = "input";

// Queries; the next read is the host's reply.
inline constexpr std::string_view ASK_SAMPLE_MS = "sample_ms?";  // number: sampling period in ms
inline constexpr std::string_view ASK_START_MS = "start_ms?";    // number: time of the first sample in ms
inline constexpr std::string_view ASK_SCALE = "scale?";          // number: amplitude of one sample unit
inline constexpr std::string_view ASK_FNAME = "fname?";          // text: result file name
inline constexpr std::string_view ASK_SNAME = "sname?";          // text: series label

// Asked only when the window is longer than the transform allows:
// WINDOW_PROMPT_HEAD, the longest window in ms (3 decimals), WINDOW_PROMPT_TAIL.
inline constexpr std::string_view WINDOW_PROMPT_HEAD = "DOUBLE:Window (max = ";
inline constexpr std::string_view WINDOW_PROMPT_TAIL = " ms)";

// A calibration file that cannot be opened: ALERT_CAL_FILE and the name as
// the host gave it (so a name may hold any text, a message text included),
// then ALERT_ACK_NOT_FOUND; the process then ends.
inline constexpr std::string_view ALERT_CAL_FILE = "alert_msg=Cal file ";
inline constexpr std::string_view ALERT_ACK_NOT_FOUND = "alert_ack=not_found";

// The start of the sample stream. A run asks for it with the empty message,
// START_OF_STREAM, which the link sends as INITIATE_BINARY_IO.
inline constexpr std::string_view START_OF_STREAM = "";
inline constexpr std::string_view INITIATE_BINARY_IO = "initiate_binary_IO";

// The exit report after a runtime error, behind three zero bytes:
// ERROR_REPORT_HEAD, the code, ERROR_REPORT_ADDR, SSSS:OOOO (hexadecimal).
inline constexpr std::string_view ERROR_REPORT_HEAD = "error_cmd= code = ";
inline constexpr std::string_view ERROR_REPORT_ADDR = " addr = ";

}  // namespace zuk::protocol
