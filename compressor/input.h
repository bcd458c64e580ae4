// The input of a tavik or untavik run as its passes read it: by position, from the file itself,
// or from a private copy made while an input that cannot be read twice was read once.
#pragma once

#include <cstdint>

namespace compressor {

// A file in TMPDIR (or /tmp) that has no name, so nothing is left of it however the run ends.
class TempCopy {
  public:
    TempCopy() = default;
    TempCopy(const TempCopy&) = delete;
    TempCopy& operator=(const TempCopy&) = delete;
    ~TempCopy();
    // Makes the file; false (errno telling why) when it cannot be made.
    bool create();
    int fd() const { return fd_; }

  private:
    int fd_ = -1;
};

struct InputSource {
    int fd = -1;  // the input's descriptor (not owned); the copy's once it is made
    // A pipe, a FIFO, a device, or a file that reports no size (as /proc files do): read once
    // from where it stands to its end, and copied while it is read.
    bool sequential = false;
    // Read from the copy: nothing else writes to it.
    bool copied = false;
    TempCopy copy;
};

// Whether the file open on `fd` is read once and copied (see InputSource::sequential).
bool reads_sequentially(int fd);

}  // namespace compressor
