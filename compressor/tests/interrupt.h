// Stopping a program by a signal while it writes its output.
#pragma once

#include <sys/stat.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/conditions.h"
#include "tests/support/process.h"

namespace compressor_test {

// Starts `program`, waits until the temporary it writes beside `output` holds something, then
// sends `sig`. Gives the signal that ended the program, or minus its exit status.
inline int interrupt_while_writing(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& output, int sig) {
    test_support::RunOptions options;
    options.in = test_support::Stdio::inherit();
    options.out = test_support::Stdio::file("/dev/null");
    options.err = test_support::Stdio::inherit();
    test_support::Process child(program, args, options);
    if (!child.started()) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline &&
           test_support::temporary_size(output, child.pid()) <= 0) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    child.signal(sig);
    const int status = child.wait_exit(600);
    return child.end_signal() != 0 ? child.end_signal() : -status;
}

}  // namespace compressor_test
