// The pictures the tests show: the project's sample picture and a plasma fractal that
// ImageMagick draws, encoder output made with no presenter to compare against, and a FIFO that
// hands a program its file as far as the test lets it.
#pragma once

#include <string>

#include "tests/support/process.h"

namespace shown_test {

// Makes the picture `kind` ("sample" or "plasma") as a colour-mapped TGA file in `dir` and gives
// its path; empty (with a test failure) when it could not be made. "plasma" needs ImageMagick's
// convert.
std::string make_image(const test_support::TempDir& dir, const std::string& kind);

// Runs `program` (pyrenc or ilvenc) on `input` into `output` with no presenter; true when it
// ended with status 0 and "Done.\n\n".
bool encode_quietly(const std::string& program, const std::string& input,
                    const std::string& output);

// A FIFO named "link" in a folder, open for writing by the test: a program reads what was sent
// and waits for the rest, so the test decides what the screen can show, not the clock. It is
// opened for reading and writing, so neither the test's open nor the program's waits.
class Link {
  public:
    explicit Link(const test_support::TempDir& dir);
    ~Link();
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;

    const std::string& path() const { return path_; }
    bool opened() const { return fd_ >= 0; }
    // Sends all of `bytes` (they must fit in the FIFO's buffer: 64 KiB); false when it could not.
    bool send(const std::string& bytes);
    // Bytes sent that the program has not read yet (-1 when unknown).
    int unread() const;
    // No more bytes: the program reads to the end.
    void close();

  private:
    std::string path_;
    int fd_ = -1;
};

}  // namespace shown_test
