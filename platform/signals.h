// The one set of handlers for the signals that end a program: Ctrl-C, SIGTERM, SIGHUP, SIGQUIT,
// a write to a pipe nobody reads any more (SIGPIPE), a file grown past the size limit (SIGXFSZ)
// and the faults (SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL). When one comes, every output file
// still being written is removed (a regular file only), then every registered cleanup routine
// runs (such as putting the terminal back), in the order they were registered; then the signal
// does what it would have done and the program ends by it (status 128+signal in the shell).
//
// The handlers are installed while anything is registered and the previous ones are put back
// once nothing is. A signal that was ignored, or handled by someone else, is left so: a program
// started with nohup keeps running after a hangup.
//
// Registration copies what the handler needs into static storage; the handler itself makes
// only async-signal-safe calls.
#pragma once

#include <csignal>

namespace platform::signals {

inline constexpr int FATAL_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ,
                                        SIGABRT, SIGSEGV, SIGBUS, SIGFPE,  SIGILL};

// Outputs that can be in progress at once, and the longest path one can have (with its 0).
inline constexpr int MAX_OUTPUTS = 16;
inline constexpr unsigned long MAX_PATH = 4096;

// Registers `path` as an output being written. Returns the slot to pass to forget_output(), or
// -1 when the path is too long or every slot is taken (the output is then not removed).
int watch_output(const char* path);

// The output is complete or gone: a signal no longer removes it. Ignores -1.
void forget_output(int slot);

// A routine the handler runs; it must make only async-signal-safe calls, and running it twice
// must do no harm.
using Cleanup = void (*)();
inline constexpr int MAX_CLEANUPS = 8;

// Registers `routine` (once, however often it is added). False when every slot is taken.
bool add_cleanup(Cleanup routine);
void remove_cleanup(Cleanup routine);

}  // namespace platform::signals
