// Stopping a program by a signal while it writes its output.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/process.h"

namespace compressor_test {

// Starts `program`, waits until `watched` exists and is not empty, then sends `sig`. Gives the
// signal that ended the program, or minus its exit status.
inline int interrupt_while_writing(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& watched, int sig) {
    test_support::RunOptions options;
    options.in = test_support::Stdio::inherit();
    options.out = test_support::Stdio::file("/dev/null");
    options.err = test_support::Stdio::inherit();
    test_support::Process child(program, args, options);
    if (!child.started()) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    struct stat st {};
    while (std::chrono::steady_clock::now() < deadline &&
           !(stat(watched.c_str(), &st) == 0 && st.st_size > 0)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    child.signal(sig);
    const int status = child.wait_exit(600);
    return child.end_signal() != 0 ? child.end_signal() : -status;
}

}  // namespace compressor_test
