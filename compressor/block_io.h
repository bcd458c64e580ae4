// Block reads and writes on a stdio stream that go straight to its file descriptor when it has
// one (no copy through the stream's buffer), and through the stream otherwise (memory streams).
#pragma once

#include <cstddef>
#include <cstdio>

namespace compressor {

// Prepares `stream` for direct block reads from where it logically stands: drops what its
// buffer holds and puts the descriptor at that position. Returns the descriptor, or -1 when the
// stream has none (then read_block goes through the stream).
int begin_direct_reads(std::FILE* stream);

// Prepares `stream` for direct block writes: flushes its buffer. Returns the descriptor or -1.
// False in `ok` when the flush failed.
int begin_direct_writes(std::FILE* stream, bool& ok);

// Reads up to `size` bytes, fewer only at the end of the input or on an error.
std::size_t read_block(std::FILE* stream, int fd, void* data, std::size_t size);

// Writes all `size` bytes; false when any could not be written.
bool write_block(std::FILE* stream, int fd, const void* data, std::size_t size);

}  // namespace compressor
