// Removal of an output file that a run created but did not finish: on every failure path, and
// when a signal such as SIGINT, SIGTERM or SIGHUP ends the run while the file is being written
// (the platform's fatal-signal handlers, platform/signals.h).
#pragma once

#include <cstdio>

#include "platform/files.h"

namespace compressor {

class OutputCleanup {
  public:
    // `output` is the stream just opened on `path`. Only a regular file is ever removed (an
    // output such as /dev/full stays).
    OutputCleanup(const char* path, std::FILE* output);
    OutputCleanup(const OutputCleanup&) = delete;
    OutputCleanup& operator=(const OutputCleanup&) = delete;
    // Removes the file unless keep() was called.
    ~OutputCleanup();
    void keep() noexcept;

  private:
    platform::OutputGuard guard_;
};

}  // namespace compressor
