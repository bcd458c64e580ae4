// Reading and writing whole blocks: on descriptors, retrying after interruptions and short
// transfers, and on the output's stdio stream, straight to its descriptor when it has one (no
// copy through the stream's buffer) and through the stream otherwise (memory streams).
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace compressor {

// Reads up to `size` bytes at `offset`; fewer only at the end of the file. -1 on an error.
ssize_t read_at(int fd, void* data, std::size_t size, std::uint64_t offset);

// Reads up to `size` bytes from where `fd` stands (a pipe, say); fewer only at its end. -1 on an
// error.
ssize_t read_some(int fd, void* data, std::size_t size);

// Writes all `size` bytes to `fd`; false when any could not be written.
bool write_all(int fd, const void* data, std::size_t size);

// Prepares `stream` for direct block writes: flushes its buffer. Returns the descriptor or -1.
// False in `ok` when the flush failed.
int begin_direct_writes(std::FILE* stream, bool& ok);

// Writes all `size` bytes to `fd`, or to `stream` when `fd` is -1; false when any could not be
// written.
bool write_block(std::FILE* stream, int fd, const void* data, std::size_t size);

}  // namespace compressor
