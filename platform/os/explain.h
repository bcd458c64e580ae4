// The one line a program adds on standard error after the message of a failure on standard
// output: what went wrong, in words a user can act on, and what to do about it. Every line has
// the form "<program>: <text>" and is written after standard output was flushed, so that on a
// terminal the two messages appear in order.
#pragma once

#include <string>

namespace platform {

// The program's name from argv[0]: its last path component.
const char* program_name(const char* argv0);

// Writes "<program>: " followed by the formatted text and a line break to standard error.
void explain(const char* program, const char* format, ...) __attribute__((format(printf, 2, 3)));

// `text` as one shell word: unchanged when it holds only letters, digits and ./_-+,:=@%^,
// otherwise in single quotes (a single quote inside written as '\'').
std::string shell_word(const char* text);

// The folder part of a path: "." when there is none, "/" for a file in the root.
std::string folder_of(const char* path);

// What to do when opening `path` failed with `error` (an errno value): for reading, or for
// writing (the output's folder is looked at: a missing one is named with the mkdir command that
// makes it).
std::string open_advice(const char* path, int error, bool writing);

// "<program>: cannot read <path>: <strerror>; <what to do>" (or "cannot create").
void explain_open_failure(const char* program, const char* path, int error, bool writing);

// "<program>: cannot write <path>: <strerror>; <what to do>", after a write or the final close
// failed; `error` 0 when no reason is known.
void explain_write_failure(const char* program, const char* path, int error);

// For a path that exists but is not a regular file: "<program>: <path>: a directory, not a
// regular file; ..." (or a named pipe, a device, a socket), with what to give instead.
void explain_not_regular(const char* program, const char* path);

// After a usage message: "<program>: give <arguments>; see <program> --help".
void explain_usage(const char* program, const char* arguments);

// Both arguments name one file: "<program>: <path> is the input file; give the output another
// name".
void explain_same_file(const char* program, const char* path);

}  // namespace platform
