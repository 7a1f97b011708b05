// How the process ends: normally, or after a runtime error with the exit
// report the host reads. A break by the user (SIGINT, SIGTERM, SIGHUP) ends
// it from runs/output_breaks.h, which knows the lines the outputs still hold.
#pragma once

#include <string>

#include "core/runtime_error.h"

namespace zuk {

// How long the exit report waits for the host's part of the three-byte
// exchange before it sends the report anyway.
inline constexpr int EXIT_REPORT_WAIT_MS = 3000;

// Makes exit_report run at every end of the process and ignores SIGPIPE (a
// host that closes its end of a pipe cannot end the process).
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
