#include "compressor/output_cleanup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace compressor {

namespace {

constexpr int CAUGHT_SIGNALS[3] = {SIGINT, SIGTERM, SIGHUP};

// What the handler needs, set before it is installed. Only async-signal-safe calls use it.
char removal_path[PATH_MAX];
volatile std::sig_atomic_t removal_armed = 0;

extern "C" void remove_output_and_stop(int signal_number) {
    if (removal_armed != 0) {
        unlink(removal_path);
        removal_armed = 0;
    }
    // The handler was installed with SA_RESETHAND: the default action ends the process with
    // the same signal once the handler returns.
    raise(signal_number);
}

}  // namespace

OutputCleanup::OutputCleanup(const char* path, std::FILE* output) : path_(path) {
    struct stat st {};
    removable_ = output != nullptr && fstat(fileno(output), &st) == 0 && S_ISREG(st.st_mode);
    if (!removable_) {
        return;
    }
    if (std::strlen(path) < sizeof removal_path) {
        std::strcpy(removal_path, path);
        removal_armed = 1;
    }
    struct sigaction action {};
    action.sa_handler = remove_output_and_stop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    for (int i = 0; i < 3; ++i) {
        sigaction(CAUGHT_SIGNALS[i], &action, &previous_[i]);
    }
}

OutputCleanup::~OutputCleanup() {
    if (!removable_) {
        return;
    }
    for (int i = 0; i < 3; ++i) {
        sigaction(CAUGHT_SIGNALS[i], &previous_[i], nullptr);
    }
    removal_armed = 0;
    if (!kept_) {
        unlink(path_);
    }
}

void OutputCleanup::keep() noexcept {
    kept_ = true;
}

}  // namespace compressor
