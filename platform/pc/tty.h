// The terminal the keys come from (standard input, or the controlling terminal when standard
// input carries the program's data) while a presenter takes keys from it: no echo, no line
// editing, one byte at a time (Ctrl-C and Ctrl-Z still work). Whatever way the program ends -
// normally, through an exception, exit(), a fatal signal such as Ctrl-C or SIGTERM - the
// terminal is put back as it was, with TCSANOW so that a typed key nobody read stays for the
// shell (the fatal signals through platform/os/signals.h, beside the removal of unfinished
// outputs). Ctrl-Z puts it back too, and continuing takes key mode up again.
#pragma once

namespace platform::tty {

// Enters key mode and writes `on_enter` to standard output; `on_leave` is written when the
// terminal is put back (both may be empty; at most 127 bytes each). False when the keys' input
// is not a terminal or the program runs in the background.
bool enter_key_mode(const char* on_enter, const char* on_leave);

// Puts the terminal back (when in key mode).
void leave_key_mode();

// The descriptor of the terminal the keys come from: standard input, or the one given to
// set_key_fd (before key mode is entered).
int key_fd();
void set_key_fd(int fd);

// True while the program is stopped or continued in the background: the terminal is not ours.
bool suspended();

// Readable after the terminal was resized or the program continued after Ctrl-Z.
int notify_fd();

// Takes what happened since the last call: RESIZED and/or RESUMED.
inline constexpr unsigned RESIZED = 1;
inline constexpr unsigned RESUMED = 2;
unsigned take_notifications();

// Writes all `n` bytes to `fd`, retrying after interruptions (async-signal-safe).
void write_all(int fd, const char* data, unsigned long n);

// One key from the keys' terminal, waiting for it: an escape sequence (cursor and function keys)
// or a multi-byte character is taken whole and gives its first byte. Returns 0 when the input
// is gone.
int read_key();

// Whether a key (or the end of input) is waiting on the keys' terminal; waits up to `timeout_ms`.
// Also returns early, false, when notify_fd() becomes readable.
bool key_waiting(int timeout_ms);

}  // namespace platform::tty
