// Removal of an output file that a run created but did not finish: on every failure path, and
// when the run is stopped by SIGINT, SIGTERM or SIGHUP while the file is being written.
#pragma once

#include <csignal>
#include <cstdio>

namespace compressor {

class OutputCleanup {
  public:
    // `output` is the stream just opened on `path`. Only a regular file is ever removed (an
    // output such as /dev/full stays). Installs the signal handlers for the lifetime of this
    // object and puts the previous ones back afterwards.
    OutputCleanup(const char* path, std::FILE* output);
    OutputCleanup(const OutputCleanup&) = delete;
    OutputCleanup& operator=(const OutputCleanup&) = delete;
    // Removes the file unless keep() was called.
    ~OutputCleanup();
    void keep() noexcept;

  private:
    const char* path_;
    bool removable_ = false;
    bool kept_ = false;
    struct sigaction previous_[3]{};
};

}  // namespace compressor
