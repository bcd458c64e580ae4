#include "platform/pc/live_input.h"

#include <poll.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/pc/keyboard.h"
#include "platform/pc/presenter.h"

namespace platform {

namespace {

// How long one look at the input waits before the screen gets its turn.
constexpr int INPUT_WAIT_MS = 15;

}  // namespace

bool is_live_input(std::FILE* input) {
    struct stat st {};
    if (input == nullptr || fileno(input) < 0 || fstat(fileno(input), &st) != 0) {
        return false;
    }
    return S_ISFIFO(st.st_mode) || S_ISCHR(st.st_mode) || S_ISSOCK(st.st_mode);
}

void read_as_it_arrives(std::FILE* input) {
    if (is_live_input(input)) {
        std::setvbuf(input, nullptr, _IONBF, 0);
    }
}

void wait_for_input(std::FILE* input) {
    if (active_presenter() == nullptr || !is_live_input(input)) {
        return;
    }
    pollfd p{fileno(input), POLLIN, 0};
    for (;;) {
        const int ready = poll(&p, 1, INPUT_WAIT_MS);
        if (ready > 0 || (ready < 0 && errno != EINTR)) {
            return;
        }
        // Draws the rows written so far and handles the window's events; the key it may see
        // stays pending.
        key_pending();
        if (active_presenter() == nullptr) {
            return;
        }
    }
}

}  // namespace platform
