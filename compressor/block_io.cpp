/*
 * Loops the POSIX transfer calls until a whole block has moved, resuming where a short count or
 * EINTR left off. OutputSink flushes its stdio stream once, then writes either at explicit offsets
 * from where the descriptor stood or in sequence through write_block. Positioned writes leave the
 * descriptor's own offset alone, so end_at has to move it once the output is complete.
 */
#include "compressor/block_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace compressor {

ssize_t read_at(int fd, void* data, std::size_t size, std::uint64_t offset) {
    auto* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = pread(fd, p + done, size - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        // End of file is no error: the short count goes back, and the caller has to compare it
        // with size.
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

ssize_t read_some(int fd, void* data, std::size_t size) {
    auto* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, p + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return -1;
        }
        if (got == 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

bool write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, p + done, size - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        // A count of zero also fails, since retrying without progress could loop forever.
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// The flush has to precede direct writes, or bytes still buffered would land after the blocks. A
// stream without a descriptor gives -1, which write_block takes as its cue for fwrite.
int begin_direct_writes(std::FILE* stream, bool& ok) {
    ok = std::fflush(stream) == 0;
    return fileno(stream);
}

void reserve_output(int fd, std::uint64_t size) {
    struct stat st {};
    if (fd < 0 || size == 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        return;
    }
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0) {
        // Allocates space from the current offset on without changing the file's length. The
        // result is ignored, as writing works without the reservation.
        fallocate(fd, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(size));
    }
}

bool write_block(std::FILE* stream, int fd, const void* data, std::size_t size) {
    if (size == 0) {
        return true;
    }
    if (fd < 0) {
        return std::fwrite(data, 1, size, stream) == size;
    }
    return write_all(fd, data, size);
}

OutputSink::OutputSink(std::FILE* stream, unsigned threads, bool& ok, unsigned positioned_from)
    : stream_(stream), fd_(-1) {
    ok = std::fflush(stream) == 0;
    fd_ = fileno(stream);
    struct stat st {};
    // Only a regular file qualifies: pwrite fails on pipes.
    if (threads >= positioned_from && fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t at = lseek(fd_, 0, SEEK_CUR);
        if (at >= 0) {
            by_position_ = true;
            base_ = static_cast<std::uint64_t>(at);
        }
    }
}

bool OutputSink::put(const void* data, std::size_t size) {
    if (by_position_) {
        const bool ok = put_at(put_, data, size);
        put_ += size;
        return ok;
    }
    return write_block(stream_, fd_, data, size);
}

// Positions count from base_: with base_ 100, position 50 lands at file byte 150. The shared
// offset is neither read nor moved, so separate ranges can be written in any order.
bool OutputSink::put_at(std::uint64_t position, const void* data, std::size_t size) const {
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n =
            pwrite(fd_, p + done, size - done, static_cast<off_t>(base_ + position + done));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void OutputSink::end_at(std::uint64_t end) const {
    if (by_position_) {
        lseek(fd_, static_cast<off_t>(base_ + end), SEEK_SET);
    }
}

}  // namespace compressor
