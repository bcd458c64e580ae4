#include "platform/pc/lost_display.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/os/signals.h"

namespace platform {

namespace {

// Xlib's own error codes for a window or drawable that does not exist.
constexpr int X_BAD_WINDOW = 3;
constexpr int X_BAD_DRAWABLE = 9;

using SetIoErrorHandler = XIOErrorHandler (*)(XIOErrorHandler);
using SetErrorHandler = XErrorHandler (*)(XErrorHandler);
using GetErrorText = int (*)(Display*, int, char*, int);

GetErrorText get_error_text = nullptr;
unsigned long shown_window = 0;

// Called by libX11 once the connection broke; it would call exit() when this returns.
int on_x11_io_error(Display* display) {
    char reason[256];
    const char* name = display != nullptr ? DisplayString(display) : nullptr;
    std::snprintf(reason, sizeof reason, "the connection to the X server %s broke",
                  name != nullptr ? name : "");
    end_for_lost_display(reason);
}

// Called by libX11 for a request the server refused that nobody else expected; its own handler
// would print it and call exit().
int on_x11_error(Display* display, XErrorEvent* error) {
    char text[160] = "";
    if (get_error_text != nullptr) {
        get_error_text(display, error->error_code, text, sizeof text);
    }
    if (text[0] == '\0') {
        std::snprintf(text, sizeof text, "error %d", error->error_code);
    }
    char reason[256];
    if (error->error_code == X_BAD_WINDOW || error->error_code == X_BAD_DRAWABLE ||
        (shown_window != 0 && error->resourceid == shown_window)) {
        std::snprintf(reason, sizeof reason, "its window is gone: X error %s", text);
    } else {
        std::snprintf(reason, sizeof reason, "the X server refused a request: X error %s", text);
    }
    end_for_lost_display(reason);
}

void write_text(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, text, left);
        if (n > 0) {
            text += n;
            left -= static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
}

}  // namespace

void end_for_lost_display(const char* reason) noexcept {
    // What the program printed so far stays printed.
    std::fflush(stdout);
    const int removed = signals::clean_up_now();
    char line[512];
    std::snprintf(
        line, sizeof line, "%s: lost the display (%s)%s\n", program_invocation_short_name, reason,
        removed > 0 ? "; the unfinished output was removed: run it again to write it" : "");
    write_text(line);
    _exit(1);
}

bool watch_x11_connection() {
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (x11 == nullptr) {
        return false;
    }
    auto set_io_handler = reinterpret_cast<SetIoErrorHandler>(dlsym(x11, "XSetIOErrorHandler"));
    auto set_handler = reinterpret_cast<SetErrorHandler>(dlsym(x11, "XSetErrorHandler"));
    get_error_text = reinterpret_cast<GetErrorText>(dlsym(x11, "XGetErrorText"));
    // The library stays loaded for the rest of the run (the window's library holds it too).
    if (set_io_handler == nullptr || set_handler == nullptr) {
        return false;
    }
    set_io_handler(on_x11_io_error);
    set_handler(on_x11_error);
    return true;
}

void note_x11_window(unsigned long window) {
    shown_window = window;
}

}  // namespace platform
