#include "compressor/block_io.h"

#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>

namespace compressor {

int begin_direct_reads(std::FILE* stream) {
    const int fd = fileno(stream);
    if (fd < 0) {
        return -1;
    }
    const off_t at = ftello(stream);
    // The stream may have read ahead into its buffer: the descriptor is put where the stream
    // stands. The stream itself is not read from again.
    if (at < 0 || fseeko(stream, at, SEEK_SET) != 0 || lseek(fd, at, SEEK_SET) != at) {
        return -1;
    }
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    return fd;
}

int begin_direct_writes(std::FILE* stream, bool& ok) {
    ok = std::fflush(stream) == 0;
    return fileno(stream);
}

std::size_t read_block(std::FILE* stream, int fd, void* data, std::size_t size) {
    if (fd < 0) {
        return std::fread(data, 1, size, stream);
    }
    auto* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = read(fd, p + done, size - done);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        done += static_cast<std::size_t>(got);
    }
    return done;
}

bool write_block(std::FILE* stream, int fd, const void* data, std::size_t size) {
    if (size == 0) {
        return true;
    }
    if (fd < 0) {
        return std::fwrite(data, 1, size, stream) == size;
    }
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = write(fd, p + done, size - done);
        if (put < 0 && errno == EINTR) {
            continue;
        }
        if (put <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

}  // namespace compressor
