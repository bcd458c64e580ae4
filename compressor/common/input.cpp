#include "compressor/common/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compressor/common/block_io.h"

namespace compressor {

TempCopy::~TempCopy() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

CompressorFailure TempCopy::create() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') {
        dir = "/tmp";
    }
#ifdef O_TMPFILE
    // A kernel or file system without O_TMPFILE support makes this open fail, and the named file
    // below is tried instead.
    fd_ = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        return SUCCEEDED;
    }
#endif
    // Where the file system cannot make a file without a name: a named one, unlinked at once.
    char path[4096];
    if (std::snprintf(path, sizeof path, "%s/tavik-input-XXXXXX", dir) >=
        static_cast<int>(sizeof path)) {
        return {What::copy, ENAMETOOLONG};
    }
    fd_ = mkostemp(path, O_CLOEXEC);
    if (fd_ < 0) {
        return {What::copy, errno};
    }
    // The open descriptor keeps the data alive until the destructor closes it.
    unlink(path);
    return SUCCEEDED;
}

namespace {

bool all_zeros(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    for (; i + 64 <= size; i += 64) {
        std::uint64_t w[8];
        std::memcpy(w, data + i, 64);
        if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) != 0) {
            return false;
        }
    }
    for (; i < size; ++i) {
        if (data[i] != 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

CompressorFailure read_block_from(int fd, std::uint8_t* buffer, std::size_t size,
                                  std::size_t& got) {
    return read_some(fd, buffer, size, got);
}

CompressorFailure copy_block(TempCopy& copy, const std::uint8_t* data, std::size_t size,
                             std::uint64_t at) {
    if (copy.fd() < 0) {
        if (const CompressorFailure failure = copy.create()) {
            return failure;
        }
    }
    // Zeros need no space: end_copy sets the size, and a hole reads as zeros.
    if (all_zeros(data, size)) {
        return SUCCEEDED;
    }
    if (const CompressorFailure failure = write_at(copy.fd(), data, size, at)) {
        // Only the reason is kept from the write failure; What::copy tells the caller that the
        // copy failed, not the input.
        return {What::copy, failure.reason};
    }
    return SUCCEEDED;
}

CompressorFailure end_copy(TempCopy& copy, std::uint64_t size) {
    if (ftruncate(copy.fd(), static_cast<off_t>(size)) != 0) {
        return {What::copy, errno};
    }
    return SUCCEEDED;
}

void Input::open(int fd) {
    fd_ = fd;
    struct stat st {};
    const bool known = fstat(fd, &st) == 0;
    sequential_ = !known || !S_ISREG(st.st_mode) || st.st_size == 0;
    size_ = known && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
}

bool Input::ends_at(std::uint64_t length) const {
    if (copied_) {
        return true;
    }
    std::uint8_t probe = 0;
    std::size_t got = 0;
    return !read_at(fd_, &probe, 1, length, got) && got == 0;
}

}  // namespace compressor
