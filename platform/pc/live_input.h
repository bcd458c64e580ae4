// Reading a file that is still arriving (a pipe, a FIFO, a terminal, a socket) while the screen
// shows what has come so far.
//
// A read from such an input waits until its bytes come, and a program waiting inside a read is
// deaf: its last rows stay off the screen, the window does not repaint, a close request or a
// display gone unnoticed, for as long as the writer holds back - in the middle of a row as well as
// between rows. So a live input is read through a stream of its own whose reads wait in
// wait_for_input (keyboard.h): the screen and the keys stay alive while nothing comes, and each
// read takes what has come. Other inputs are read as they are.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>

#include "platform/os/files.h"

namespace platform {

// True when `input` is a pipe, FIFO, terminal or socket: bytes come when a writer sends them.
bool is_live_input(std::FILE* input);

// True when `input` is the file standard input reads (the same open file or the same pipe).
bool is_standard_input(std::FILE* input);

class ArrivingInput {
  public:
    // What a read waiting for the input does once the user closed the window: go on reading,
    // unseen (the program's output is still wanted), or end the input there, as if the file
    // ended (the picture was all the program had to give).
    enum class OnClose { keep_reading, stop_reading };

    // Takes `file` (which may be empty: then so is this).
    ArrivingInput(FileHandle file, OnClose on_close);
    ~ArrivingInput();
    ArrivingInput(const ArrivingInput&) = delete;
    ArrivingInput& operator=(const ArrivingInput&) = delete;

    // The stream to read: the file itself when it is not live.
    std::FILE* get() const { return stream_; }
    explicit operator bool() const { return stream_ != nullptr; }
    // Closes the input.
    void reset();
    // Whether the input was ended because the user closed the window while a read waited.
    bool ended_by_close() const { return ended_by_close_; }

  private:
    static ssize_t read_some(void* self, char* buffer, std::size_t size);
    static int close_file(void* self);

    FileHandle file_;
    std::FILE* stream_ = nullptr;  // file_ itself, or the stream that reads it and owns it
    bool wrapped_ = false;
    int fd_ = -1;
    OnClose on_close_;
    bool ended_by_close_ = false;
};

}  // namespace platform
