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
//
// The other handlers a program sets (the terminal's stop, continue and resize handlers) go
// through install_handler() and restore_handler() here as well, so that one place remembers
// what each signal did before.
#pragma once

#include <csignal>
#include <cstddef>

namespace platform::signals {

inline constexpr int FATAL_SIGNALS[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ,
                                        SIGABRT, SIGSEGV, SIGBUS, SIGFPE,  SIGILL};

// Outputs that can be in progress at once, and the longest path one can have (with its 0).
inline constexpr int MAX_OUTPUTS = 16;
inline constexpr unsigned long MAX_PATH = 4096;

// Registers `path` as an output being written. Returns the slot to pass to forget_output(), or
// -1 when the path is too long or every slot is taken (the output is then not removed).
int watch_output(const char* path);

// The same for the file `name` in the folder open as `folder_fd` (kept open by the caller until
// forget_output()), so that a path of any length can be watched by its short last part.
int watch_output_at(int folder_fd, const char* name);

// The output is complete or gone: a signal no longer removes it. Ignores -1.
void forget_output(int slot);

// A routine the handler runs; it must make only async-signal-safe calls, and running it twice
// must do no harm.
using Cleanup = void (*)();
inline constexpr int MAX_CLEANUPS = 8;

// Registers `routine` (once, however often it is added). False when every slot is taken.
bool add_cleanup(Cleanup routine);
void remove_cleanup(Cleanup routine);

// Does what a fatal signal does before the program ends, for a program that has to end at once
// by another way (the display it shows on went away): removes every output still being
// written, then runs every cleanup routine. Returns how many outputs were removed. Each output
// and routine is handled once, however often this runs. Async-signal-safe.
int clean_up_now();

// Sets `handler` for `sig` (with SA_RESTART, blocking the signals in `blocked` while it runs,
// or none), remembering the action it replaces for restore_handler(). With `only_if_default`
// a signal that is ignored, or handled by someone else, is left so, and the result is false.
// Async-signal-safe, so a handler may set another one.
bool install_handler(int sig, void (*handler)(int), bool only_if_default,
                     const sigset_t* blocked = nullptr);

// Puts back the action that `sig` had before the first install_handler() since the last
// restore. Does nothing for a signal not installed here.
void restore_handler(int sig);

// Copying into a file through a shared mapping: a page the file system cannot provide (it is
// full) or that lies past the file's end is reported by a SIGBUS at the write, not by an error.
// While a copy_into_mapping() runs, such a SIGBUS ends that copy instead of the program. Between
// hold_mapped_copies() and release_mapped_copies() (as many of each) the handlers stay installed
// for this, whatever else is registered.
// hold_mapped_copies() is false, holding nothing, when SIGBUS has a handler of someone else's (a
// sanitizer's, say) or is ignored: a copy cannot be guarded then, and must not be made.
bool hold_mapped_copies();
void release_mapped_copies();

// Copies `size` bytes from `from` to `to`, memory that maps a file; false when the copy raised
// SIGBUS (the bytes from there on not copied). Only within hold_mapped_copies().
bool copy_into_mapping(void* to, const void* from, std::size_t size);

// From a handler: sets the default action of `sig` and raises it again, so that once the
// handler returns the signal does what it would have done (ends or stops the program).
void raise_default(int sig);

}  // namespace platform::signals
