// Reading and writing whole blocks on descriptors, retrying after interruptions and short
// transfers, and the output of a pass.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#include "compressor/common/failure.h"

namespace compressor {

// Reads up to `size` bytes at `offset`, `got` of them; fewer only at the end of the file. A read
// failure when a call failed.
CompressorFailure read_at(int fd, void* data, std::size_t size, std::uint64_t offset,
                          std::size_t& got);

// Reads up to `size` bytes from where `fd` stands (a pipe, say), `got` of them; fewer only at its
// end. A read failure when a call failed.
CompressorFailure read_some(int fd, void* data, std::size_t size, std::size_t& got);

// Writes all `size` bytes to `fd`; a write failure when any could not be written (ENOSPC when a
// write moved none without saying why).
CompressorFailure write_all(int fd, const void* data, std::size_t size);

// Writes all `size` bytes to `fd` at `offset`, as write_all does.
CompressorFailure write_at(int fd, const void* data, std::size_t size, std::uint64_t offset);

// Sets aside room for the next `size` bytes of a regular output file, where the file system can
// (the file's size stays). Writes into room set aside beforehand are cheaper, and replacing a
// file then does not make the file system write the new one out at once. Failures are ignored:
// the writes report what matters.
// On a file system that keeps files in memory (tmpfs, ramfs) nothing is set aside: there a
// reservation allocates and clears every page first, which the writes then fill a second time.
void reserve_output(int fd, std::uint64_t size);

// Whether the file system of `fd` sets room aside only by allocating and clearing its pages.
bool reserves_by_writing(int fd);

// Where a pass writes its output: the output's descriptor. With `threads` threads from
// `positioned_from` on, a regular file is written by position, so that threads write their
// pieces at once; otherwise, and anything else (a pipe, a terminal, a device), in order. Measured
// on two threads, untavik's units were written faster by position too (the unit's thread goes on
// with the next unit at once; in order, the second thread waits for the first one's write), and
// much faster where the output is all bytes copied.
inline constexpr unsigned POSITIONED_WRITES_FROM = 2;
inline constexpr unsigned ENCODE_POSITIONED_WRITES_FROM = 2;

// On a file system that keeps files in memory (tmpfs, ramfs), writes by position from several
// threads wait for each other on the file's lock, page by page. There, when the size of what the
// pass writes is known, the file is sized at once and mapped, and each piece of 64 KiB or more
// is copied straight into its pages (measured: 1.2 to 1.3 times as fast as writing them). A
// page the file system cannot provide (it is full) ends that copy, not the program (see
// platform::signals::copy_into_mapping), and the piece is then written by position, which
// reports why. The mapped pages count in the process's resident size until the pass ends,
// though they are the file's own pages in memory, not more memory.
class OutputSink {
  public:
    OutputSink() = default;
    ~OutputSink();
    OutputSink(const OutputSink&) = delete;
    OutputSink& operator=(const OutputSink&) = delete;

    // Writes to the output open on `fd` (not owned; it stays open while the sink is used), for
    // a pass on `threads` threads. Positions count from where the output stands then. `size`,
    // when not 0, is how many bytes the pass writes in all: room is set aside for them
    // (reserve_output), or on tmpfs the file is mapped for them (above).
    void open(int fd, unsigned threads, unsigned positioned_from = POSITIONED_WRITES_FROM,
              std::uint64_t size = 0);
    bool by_position() const { return by_position_; }
    int fd() const { return fd_; }
    // Behind what put() wrote before (one thread at a time, or in turns).
    CompressorFailure put(const void* data, std::size_t size);
    // At `position` (by_position() only; any thread).
    CompressorFailure put_at(std::uint64_t position, const void* data, std::size_t size) const;
    // After writes by position: the descriptor stands behind the `end` bytes written.
    void end_at(std::uint64_t end) const;

  private:
    int fd_ = -1;
    bool by_position_ = false;
    std::uint8_t* map_ = nullptr;  // the file mapped, when pieces are copied into its pages
    std::size_t map_size_ = 0;
    std::uint64_t base_ = 0;
    std::uint64_t put_ = 0;
};

}  // namespace compressor
