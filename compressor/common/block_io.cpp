#include "compressor/common/block_io.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os/signals.h"

namespace compressor {

namespace {

// Moves `size` bytes with call(done), a read or write of the bytes from `done` on that returns
// how many it moved: again after an interruption, on after a short transfer. The bytes moved,
// fewer only when a call moved none (the end of a file); -1 on an error.
template <class Call>
ssize_t transfer(std::size_t size, Call call) {
    // For 100 bytes, a call that moves 60, an interruption and a call that moves 40 give done =
    // 60, 60, 100. With size 0 no call is made.
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = call(done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            // Bytes moved before the error are not reported; callers learn only that the transfer
            // failed.
            return -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

// Whether a write of `size` bytes that moved `moved` wrote them all; a write that moved none
// without an error counts as a full disk.
CompressorFailure wrote_all(ssize_t moved, std::size_t size) {
    // The sign is tested before the cast below, because -1 as a size_t would look like a complete
    // write. No other call may come between the transfer and this use of errno.
    if (moved < 0) {
        return {What::write, errno};
    }
    if (static_cast<std::size_t>(moved) < size) {
        return {What::write, ENOSPC};
    }
    return SUCCEEDED;
}

// The bytes `moved` by a read, or its failure.
CompressorFailure read_moved(ssize_t moved, std::size_t& got) {
    // After a failure got stays 0, even if earlier calls already put bytes into the buffer.
    got = 0;
    if (moved < 0) {
        return {What::read, errno};
    }
    got = static_cast<std::size_t>(moved);
    return SUCCEEDED;
}

// Pieces smaller than this are written by position even into a mapped output: a mapping of their
// own costs more than the write.
constexpr std::size_t MAPPED_PIECE_LEAST = 64 * 1024;

}  // namespace

CompressorFailure read_at(int fd, void* data, std::size_t size, std::uint64_t offset,
                          std::size_t& got) {
    auto* p = static_cast<char*>(data);
    return read_moved(transfer(size,
                               [&](std::size_t done) {
                                   // pread takes an explicit offset and leaves the descriptor's
                                   // position alone, so reads at different offsets do not disturb
                                   // each other.
                                   return pread(fd, p + done, size - done,
                                                static_cast<off_t>(offset + done));
                               }),
                      got);
}

CompressorFailure read_some(int fd, void* data, std::size_t size, std::size_t& got) {
    auto* p = static_cast<char*>(data);
    return read_moved(
        transfer(size, [&](std::size_t done) { return read(fd, p + done, size - done); }), got);
}

CompressorFailure write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    return wrote_all(
        transfer(size, [&](std::size_t done) { return write(fd, p + done, size - done); }), size);
}

CompressorFailure write_at(int fd, const void* data, std::size_t size, std::uint64_t offset) {
    const auto* p = static_cast<const char*>(data);
    return wrote_all(transfer(size,
                              [&](std::size_t done) {
                                  return pwrite(fd, p + done, size - done,
                                                static_cast<off_t>(offset + done));
                              }),
                     size);
}

bool reserves_by_writing(int fd) {
    struct statfs fs {};
    // If fstatfs fails the answer is false, and reserve_output then still tries its reservation.
    return fstatfs(fd, &fs) == 0 && (fs.f_type == TMPFS_MAGIC || fs.f_type == RAMFS_MAGIC);
}

void reserve_output(int fd, std::uint64_t size) {
    struct stat st {};
    if (fd < 0 || size == 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        reserves_by_writing(fd)) {
        return;
    }
    // The room is counted from the current position, so output that starts behind existing bytes
    // reserves the range it will write.
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0) {
        fallocate(fd, FALLOC_FL_KEEP_SIZE, at, static_cast<off_t>(size));
    }
}

void OutputSink::open(int fd, unsigned threads, unsigned positioned_from, std::uint64_t size) {
    fd_ = fd;
    struct stat st {};
    if (threads >= positioned_from && fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
        const off_t at = lseek(fd_, 0, SEEK_CUR);
        if (at >= 0) {
            by_position_ = true;
            base_ = static_cast<std::uint64_t>(at);
            const auto end = static_cast<off_t>(base_ + size);
            if (size > 0 && reserves_by_writing(fd_) && st.st_size <= end &&
                ftruncate(fd_, end) == 0) {
                void* map = mmap(nullptr, static_cast<std::size_t>(end), PROT_READ | PROT_WRITE,
                                 MAP_SHARED, fd_, 0);
                if (map != MAP_FAILED && platform::signals::hold_mapped_copies()) {
                    map_ = static_cast<std::uint8_t*>(map);
                    map_size_ = static_cast<std::size_t>(end);
                } else if (map != MAP_FAILED) {
                    munmap(map, static_cast<std::size_t>(end));  // written by position instead
                }
            }
        }
    }
    reserve_output(fd_, size);
}

CompressorFailure OutputSink::put(const void* data, std::size_t size) {
    if (by_position_) {
        const CompressorFailure failure = put_at(put_, data, size);
        put_ += size;
        return failure;
    }
    return write_all(fd_, data, size);
}

CompressorFailure OutputSink::put_at(std::uint64_t position, const void* data,
                                     std::size_t size) const {
    if (map_ != nullptr && size >= MAPPED_PIECE_LEAST) {
        if (platform::signals::copy_into_mapping(map_ + base_ + position, data, size)) {
            return SUCCEEDED;
        }
        // A page could not be had: the write says why, or writes what fits.
    }
    return write_at(fd_, data, size, base_ + position);
}

OutputSink::~OutputSink() {
    if (map_ != nullptr) {
        munmap(map_, map_size_);
        platform::signals::release_mapped_copies();
    }
}

void OutputSink::end_at(std::uint64_t end) const {
    if (by_position_) {
        // pwrite does not move the descriptor, so without this step a later ordinary write would
        // start at base_ and overwrite the output.
        lseek(fd_, static_cast<off_t>(base_ + end), SEEK_SET);
    }
}

}  // namespace compressor
