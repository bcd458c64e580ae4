/*
 * Provides the nameless scratch file for an input that can be read only once, and the test that
 * tells such an input from one that can be read again by position.
 */
#include "compressor/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace compressor {

TempCopy::~TempCopy() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool TempCopy::create() {
    const char* dir = std::getenv("TMPDIR");
    if (dir == nullptr || *dir == '\0') {
        dir = "/tmp";
    }
#ifdef O_TMPFILE
    fd_ = open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd_ >= 0) {
        return true;
    }
#endif
    // Where the file system cannot make a file without a name: a named one, unlinked at once.
    char path[4096];
    // snprintf returns the length the whole path needs without its terminator, so 4095 still fits
    // and 4096 already means it was cut.
    if (std::snprintf(path, sizeof path, "%s/tavik-input-XXXXXX", dir) >=
        static_cast<int>(sizeof path)) {
        errno = ENAMETOOLONG;
        return false;
    }
    fd_ = mkostemp(path, O_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    unlink(path);
    return true;
}

// A descriptor that fstat cannot describe also counts as sequential.
bool reads_sequentially(int fd) {
    struct stat st {};
    return fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0;
}

}  // namespace compressor
