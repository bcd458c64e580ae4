/*
 * Puts a stdio stream in front of a live input, so that ordinary reads wait in wait_for_input()
 * before they touch the descriptor. The constructor picks the plain file or the wrapper,
 * read_some() fills the wrapper's buffer, and closing the wrapper closes the file through
 * close_file().
 */
#include "platform/pc/live_input.h"

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/pc/keyboard.h"

namespace platform {

bool is_live_input(std::FILE* input) {
    struct stat st {};
    if (input == nullptr || fileno(input) < 0 || fstat(fileno(input), &st) != 0) {
        return false;
    }
    // Any character device counts, /dev/null as well as a terminal.
    return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
}

bool is_standard_input(std::FILE* input) {
    struct stat a {};
    struct stat b {};
    // Device and inode are compared, so a different descriptor for the same file matches.
    return input != nullptr && fileno(input) >= 0 && fstat(fileno(input), &a) == 0 &&
           fstat(STDIN_FILENO, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

ArrivingInput::ArrivingInput(FileHandle file, OnClose on_close)
    : file_(std::move(file)), on_close_(on_close) {
    stream_ = file_.get();
    if (!is_live_input(stream_)) {
        return;
    }
    fd_ = fileno(stream_);
    const cookie_io_functions_t io{read_some, nullptr, nullptr, close_file};
    // The stream keeps `this` as its cookie, so the object must stay where it is. If no stream can
    // be made, the file is read directly.
    if (std::FILE* reader = fopencookie(this, "rb", io)) {
        stream_ = reader;
        wrapped_ = true;
    }
}

ArrivingInput::~ArrivingInput() {
    reset();
}

void ArrivingInput::reset() {
    if (wrapped_) {
        std::fclose(stream_);  // closes the file too
        wrapped_ = false;
    }
    file_.reset();
    stream_ = nullptr;
}

int ArrivingInput::close_file(void* self) {
    static_cast<ArrivingInput*>(self)->file_.reset();
    return 0;
}

ssize_t ArrivingInput::read_some(void* self, char* buffer, std::size_t size) {
    ArrivingInput& in = *static_cast<ArrivingInput*>(self);
    for (;;) {
        if (in.ended_by_close_) {
            return 0;
        }
        // With keep_reading, a closed window falls through to read(), which may then block.
        if (wait_for_input(in.fd_, -1) == Waited::closed && in.on_close_ == OnClose::stop_reading) {
            in.ended_by_close_ = true;
            return 0;
        }
        const ssize_t n = read(in.fd_, buffer, size);
        // A short count is passed on at once, without waiting to fill the buffer; 0 is the end of
        // the input.
        if (n >= 0) {
            return n;
        }
        if (errno == EAGAIN) {
            // A descriptor left non-blocking by whoever passed it: wait for it here.
            pollfd p{in.fd_, POLLIN, 0};
            poll(&p, 1, -1);
        } else if (errno != EINTR) {
            return -1;
        }
    }
}

}  // namespace platform
