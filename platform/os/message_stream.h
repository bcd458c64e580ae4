// Where a program prints its messages: standard output, unless the program's output file is
// standard output itself -- the same open file as descriptor 1, reached as /dev/stdout,
// /dev/fd/1, /proc/self/fd/1 or a path naming the very pipe, FIFO or file. Then every message
// goes to standard error instead, word for word, so that what arrives on standard output is the
// data alone (as with gzip -c).
#pragma once

#include <cstdio>

namespace platform {

// Chooses the stream for the whole run by the output path (followed through links). Call once,
// before the first message. Without a call, the messages go to standard output.
void choose_message_stream(const char* output_path);

// The stream chosen: standard output or standard error.
std::FILE* message_stream();

// std::printf on message_stream().
int say(const char* format, ...) __attribute__((format(printf, 1, 2)));

// True when `path` (followed through links) is the open file of descriptor `fd`: the same device
// and inode. The null device never counts, as nothing written there is kept.
bool names_descriptor(const char* path, int fd);

}  // namespace platform
