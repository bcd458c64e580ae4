// The input of a tavik or untavik run as its passes read it: by position, from the file itself,
// or from a private copy made while an input that cannot be read twice was read once.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compressor/common/failure.h"

namespace compressor {

// A file in TMPDIR (or /tmp) that has no name, so nothing is left of it however the run ends.
class TempCopy {
  public:
    TempCopy() = default;
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;
    ~TempCopy();
    // Makes the file; a copy failure when it cannot be made.
    CompressorFailure create();
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

// Reads `fd` from where it stands to its end in blocks of `size` bytes (fewer only at the end),
// copying every block into `copy`, which is made when the first byte arrives; block(data, n, k)
// sees block k before it is copied. A block of zeros is left as a hole in the copy. Stops once
// more than `limit` bytes have come (too_large). `total` gives the bytes read.
template <class Block>
CompressorFailure copy_input(int fd, TempCopy& copy, std::uint8_t* buffer, std::size_t size,
                             std::uint64_t limit, std::uint64_t& total, Block block);

struct InputSource {
    int fd = -1;  // the input's descriptor (not owned); the copy's once it is made
    // A pipe, a FIFO, a device, or a file that reports no size (as /proc files do): read once
    // from where it stands to its end, and copied while it is read.
    bool sequential = false;
    // Read from the copy: nothing else writes to it.
    bool copied = false;
    TempCopy copy;
};

// Whether the file open on `fd` is read once and copied (see InputSource::sequential).
bool reads_sequentially(int fd);

// The parts of copy_input that are not templates.
CompressorFailure read_block_from(int fd, std::uint8_t* buffer, std::size_t size, std::size_t& got);
CompressorFailure copy_block(TempCopy& copy, const std::uint8_t* data, std::size_t size,
                             std::uint64_t at);
CompressorFailure end_copy(TempCopy& copy, std::uint64_t size);

template <class Block>
CompressorFailure copy_input(int fd, TempCopy& copy, std::uint8_t* buffer, std::size_t size,
                             std::uint64_t limit, std::uint64_t& total, Block block) {
    total = 0;
    for (std::uint64_t k = 0;; ++k) {
        std::size_t n = 0;
        if (const CompressorFailure failure = read_block_from(fd, buffer, size, n)) {
            return failure;
        }
        if (n == 0) {
            break;
        }
        if (total + n > limit) {
            total += n;
            return {What::too_large, 0};
        }
        block(buffer, n, k);
        if (const CompressorFailure failure = copy_block(copy, buffer, n, total)) {
            return failure;
        }
        total += n;
        if (n < size) {
            break;
        }
    }
    return total == 0 ? SUCCEEDED : end_copy(copy, total);
}

}  // namespace compressor
