// Binary file streams of the platform, with the ownership and checks every program needs.
//
// Failures in platform/os: a call that can fail returns bool (or an empty handle) and leaves the
// reason in errno, for the caller to print through explain.h.
#pragma once

#include <cstdio>
#include <memory>

namespace platform {

struct FileCloser {
    void operator()(std::FILE* f) const noexcept {
        if (f != nullptr) {
            std::fclose(f);
        }
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// std::fopen into an owning handle (empty on failure).
FileHandle open_file(const char* path, const char* mode);

// True when `path` names the file that `opened` reads (same device and inode), also through
// another spelling of the path or a link. False when `path` does not exist.
bool names_same_file(std::FILE* opened, const char* path);

// True when `path` can be opened as a regular file whose size can be measured (not a directory,
// a pipe or a device).
bool is_regular_file(std::FILE* opened);

// Flushes and closes the stream; false when any write on it failed or the close failed.
bool close_checked(FileHandle& file);

}  // namespace platform
