// The input of a tavik run as its passes read it: by position, from the file itself, or from a
// private copy made while an input that cannot be read twice was read once.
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

// The input of a tavik run: the file its passes read by position, which is the input itself or,
// for an input that can be read only once, a private copy made while it was read; the size the
// file reported; and the hash of what the first reading read, which the second must give again.
class Input {
  public:
    Input() = default;
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Takes the file open on `fd` (not owned; it stays open while the input is read): whether it
    // is read once, and the size it reports.
    void open(int fd);

    // A pipe, a FIFO, a device, or a file that reports no size (as /proc files do): read once
    // from where it stands to its end, with read_once(), and copied while it is read.
    bool sequential() const { return sequential_; }
    // The size the file reported when it was opened; 0 when it reports none.
    std::uint64_t size() const { return size_; }
    // Where the passes read by position: the file, or its copy once read_once() made it.
    int fd() const { return copy_.fd() >= 0 ? copy_.fd() : fd_; }

    // Reads the input from where it stands to its end in blocks of `size` bytes (fewer only at
    // the end), copying every block into a private file, which is made when the first byte
    // arrives; block(data, n, k) sees block k before it is copied. A block of zeros is left as
    // a hole in the copy. Stops once more than `limit` bytes have come (too_large). `total`
    // gives the bytes read. From then on the input is the copy.
    template <class Block>
    CompressorFailure read_once(std::uint8_t* buffer, std::size_t size, std::uint64_t limit,
                                std::uint64_t& total, Block block);

    // Whether nothing follows the first `length` bytes (of a copy, nothing ever does).
    bool ends_at(std::uint64_t length) const;

    void remember_hash(std::uint64_t hash) { hash_ = hash; }
    std::uint64_t hash() const { return hash_; }

  private:
    int fd_ = -1;
    bool sequential_ = false;
    bool copied_ = false;  // read once: the copy holds all of it, and nothing else writes to it
    std::uint64_t size_ = 0;
    std::uint64_t hash_ = 0;
    TempCopy copy_;
};

// The parts of Input::read_once that are not templates.
CompressorFailure read_block_from(int fd, std::uint8_t* buffer, std::size_t size, std::size_t& got);
CompressorFailure copy_block(TempCopy& copy, const std::uint8_t* data, std::size_t size,
                             std::uint64_t at);
CompressorFailure end_copy(TempCopy& copy, std::uint64_t size);

template <class Block>
CompressorFailure Input::read_once(std::uint8_t* buffer, std::size_t size, std::uint64_t limit,
                                   std::uint64_t& total, Block block) {
    TempCopy& copy = copy_;
    const int fd = fd_;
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
    if (total != 0) {
        if (const CompressorFailure failure = end_copy(copy, total)) {
            return failure;
        }
    }
    copied_ = true;
    return SUCCEEDED;
}

}  // namespace compressor
