// zuk-run's answer to a signal that ends it (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM and the others whose default is to
// end a process): every zuk it started is killed, every temporary file and
// scratch folder it made is removed, standard error says what was complete
// and what was discarded, and zuk-run then ends by that same signal.
//
// The signals are blocked in every thread and taken by one thread of its
// own with sigwait, so all of this is ordinary code, not a signal handler.
// SIGPIPE stays ignored: a reader that went away is a failed write.
//
// Use, in main() before any other thread exists:
//   start_break_watch();
//   set_break_report([&] { return "what was done"; });
//   remove_on_break(temporary_file);
//   { const auto hold = hold_breaks(); rename(...); keep_on_break(...); note it; }
#pragma once

#include <functional>
#include <mutex>
#include <string>

namespace zuk::zuk_run {

// Blocks the signals in the calling thread, which every thread started
// from it inherits, and starts the thread that waits for them. Call once,
// before any other thread starts.
void start_break_watch();

// While the lock is held a break waits, so that what it reports and what
// it removes agree with the files on disk: hold it while placing a file and
// recording that it is placed. It may be taken again by the same thread.
std::unique_lock<std::recursive_mutex> hold_breaks();

// While held, a break waits (at most half a second) before it ends the
// process: held around each write of whole lines to standard output, so
// that a break never ends the process inside one and the reader gets whole
// lines only. (Not for a pipe: a write of at most PIPE_BUF bytes is taken
// whole or not at all, and one that waits for the reader would hold the
// break for the half second.)
std::unique_lock<std::timed_mutex> hold_line();

// Whether a break has come and is ending the process. The run's own end
// waits for it (end_when_broken), so that a break that came while the last
// lines were written ends the process as breaks do, by its signal.
bool break_pending();
void end_when_broken();

// A file, or a folder with everything in it, that a break removes.
void remove_on_break(const std::string& path);
// Placed or removed by other means: no longer the break's to remove.
void keep_on_break(const std::string& path);

// Lines for standard error at a break (without the line ends), made while
// hold_breaks()'s lock is held. Empty: none.
void set_break_report(std::function<std::string()> report);

}  // namespace zuk::zuk_run
