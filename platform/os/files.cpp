/*
 * Opens, compares and closes stdio streams, asking the open descriptor rather than a path wherever
 * a stream is at hand.
 */
#include "platform/os/files.h"

#include <sys/stat.h>

namespace platform {

FileHandle open_file(const char* path, const char* mode) {
    return FileHandle(std::fopen(path, mode));
}

bool names_same_file(std::FILE* opened, const char* path) {
    struct stat a {};
    struct stat b {};
    if (opened == nullptr || fstat(fileno(opened), &a) != 0 || stat(path, &b) != 0) {
        return false;
    }
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool is_regular_file(std::FILE* opened) {
    struct stat a {};
    return opened != nullptr && fstat(fileno(opened), &a) == 0 && S_ISREG(a.st_mode);
}

bool close_checked(FileHandle& file) {
    // Released first, so the handle's deleter cannot close the stream again.
    std::FILE* f = file.release();
    if (f == nullptr) {
        return false;
    }
    bool ok = std::fflush(f) == 0 && std::ferror(f) == 0;
    // fclose stands before ok so that it runs even after a failed flush.
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

}  // namespace platform
