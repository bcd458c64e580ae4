/*
 * Decides where a program's picture is shown and keeps that choice for the whole process in one
 * Slot. The environment is gathered into a PresenterEnvironment, the kind is chosen from it, a
 * window first, and make_presenter() falls back to the terminal when no window opens. Key reads go
 * through current_presenter(), which makes the choice on first use; wait_for_input() uses only a
 * presenter already made. Whatever should affect the choice, such as take_keys_from_terminal(),
 * has to come before it.
 */
#include "platform/pc/presenter.h"

#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/pc/keyboard.h"
#include "platform/pc/presenters.h"
#include "platform/pc/tty.h"

namespace platform {

namespace {

struct Slot {
    bool chosen = false;
    std::unique_ptr<Presenter> presenter;
    std::string shown_file;
    bool key_left_for_shell = false;
};
Slot& slot() {
    static Slot s;
    return s;
}

bool set(const char* v) {
    return v != nullptr && *v != '\0';
}

// SDL_VIDEODRIVER names one driver or a comma-separated list tried in turn; only drivers that
// show nothing on a screen (or take over the console) are in it.
bool drivers_show_nothing(const char* list) {
    // Each pass takes one entry, up to the comma or the end. "dummy,offscreen" gives true;
    // "dummy,x11" gives false at the second entry. An empty entry, as in "dummy,,evdev", is passed
    // over.
    const char* p = list;
    while (*p != '\0') {
        const char* end = std::strchr(p, ',');
        std::size_t n = end == nullptr ? std::strlen(p) : static_cast<std::size_t>(end - p);
        bool blind = false;
        for (const char* name : {"offscreen", "dummy", "evdev"}) {
            if (n == std::strlen(name) && strncasecmp(p, name, n) == 0) {
                blind = true;
            }
        }
        if (!blind && n > 0) {
            return false;
        }
        p += n;
        if (*p == ',') {
            ++p;
        }
    }
    return true;
}

}  // namespace

bool window_possible(const PresenterEnvironment& env) {
    if (!set(env.display) && !set(env.wayland_display)) {
        return false;
    }
    return !set(env.sdl_videodriver) || !drivers_show_nothing(env.sdl_videodriver);
}

namespace {

bool dumb(const char* term) {
    return term != nullptr && std::strcmp(term, "dumb") == 0;
}

}  // namespace

bool terminal_possible(const PresenterEnvironment& env) {
    return env.keys_from_terminal && env.stdout_is_terminal && env.in_foreground && !dumb(env.term);
}

bool terminal_cannot_draw(const PresenterEnvironment& env) {
    return env.keys_from_terminal && env.stdout_is_terminal && env.in_foreground && dumb(env.term);
}

PresenterKind choose_presenter_kind(const PresenterEnvironment& env) {
    if (window_possible(env)) {
        return PresenterKind::window;
    }
    if (terminal_possible(env)) {
        return PresenterKind::terminal;
    }
    return PresenterKind::none;
}

PresenterEnvironment current_environment() {
    PresenterEnvironment env;
    env.display = std::getenv("DISPLAY");
    env.wayland_display = std::getenv("WAYLAND_DISPLAY");
    env.sdl_videodriver = std::getenv("SDL_VIDEODRIVER");
    env.term = std::getenv("TERM");
    env.keys_from_terminal = isatty(tty::key_fd()) != 0;
    env.stdout_is_terminal = isatty(STDOUT_FILENO) != 0;
    // A background job that reads its terminal is stopped by the system, so it must not get the
    // terminal presenter.
    env.in_foreground = env.keys_from_terminal && tcgetpgrp(tty::key_fd()) == getpgrp();
    return env;
}

PresenterKind choose_presenter_kind() {
    return choose_presenter_kind(current_environment());
}

std::unique_ptr<Presenter> make_presenter(PresenterKind kind) {
    if (kind == PresenterKind::window) {
        if (std::unique_ptr<Presenter> w = make_window_presenter()) {
            return w;
        }
        // The terminal is looked at afresh, because the kind passed in said only that a window
        // looked possible.
        kind = terminal_possible(current_environment()) ? PresenterKind::terminal
                                                        : PresenterKind::none;
    }
    if (kind == PresenterKind::terminal) {
        return make_terminal_presenter();
    }
    return nullptr;
}

void install_presenter(std::unique_ptr<Presenter> presenter) {
    slot().presenter = std::move(presenter);
    slot().chosen = true;
}

Presenter* current_presenter() {
    Slot& s = slot();
    if (!s.chosen) {
        // Set before the attempt, so a failed one is not repeated by each later call: nullptr then
        // stands as the answer.
        s.chosen = true;
        const PresenterEnvironment env = current_environment();
        s.presenter = make_presenter(choose_presenter_kind(env));
        if (s.presenter == nullptr && terminal_cannot_draw(env)) {
            // Text still buffered for standard output goes out first, so the message follows it.
            std::fflush(stdout);
            std::fprintf(stderr,
                         "%s: this terminal (TERM=dumb) cannot show the picture, so nothing is "
                         "shown; set TERM to the terminal's type (such as TERM=xterm-256color), "
                         "or run it where a window can open (DISPLAY set)\n",
                         program_invocation_short_name);
        }
    }
    return s.presenter.get();
}

Presenter* active_presenter() {
    return slot().presenter.get();
}

void take_keys_from_terminal() {
    // The second test keeps a repeated call from opening /dev/tty again and losing the first
    // descriptor.
    if (isatty(STDIN_FILENO) != 0 || tty::key_fd() != STDIN_FILENO) {
        return;
    }
    const int fd = open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd >= 0) {
        tty::set_key_fd(fd);  // open for the rest of the run
    }
}

void set_shown_file(const char* name) {
    slot().shown_file = name != nullptr ? name : "";
}

void set_key_left_for_shell(bool left) {
    slot().key_left_for_shell = left;
}

std::string shown_title(bool in_terminal) {
    std::string title = program_invocation_short_name;
    std::string file = slot().shown_file;
    // Trailing slashes go first, or the last component would be empty: "dir/photo.pyr/" becomes
    // "photo.pyr". A lone "/" is kept by both size tests.
    while (file.size() > 1 && file.back() == '/') {
        file.pop_back();
    }
    const std::string::size_type slash = file.find_last_of('/');
    if (slash != std::string::npos && slash + 1 < file.size()) {
        file.erase(0, slash + 1);
    }
    if (!file.empty()) {
        title += " " + file;
    }
    // Any other key would be read by the shell: a letter on its command line, an arrow key
    // recalling a command, Ctrl-D perhaps ending it.
    return title + (in_terminal && slot().key_left_for_shell ? " - press Enter to end"
                                                             : " - press any key to end");
}

int wait_key() {
    Presenter* p = current_presenter();
    return p ? p->wait_key() : 0;
}

// With no presenter a key counts as pending, and wait_key() returns 0 at once, so a program that
// loops until a key comes still ends.
bool key_pending() {
    Presenter* p = current_presenter();
    return p ? p->key_pending() : true;
}

Waited wait_for_input(int fd, int timeout_ms) {
    if (Presenter* p = active_presenter()) {
        return p->wait_for_input(fd, timeout_ms);
    }
    // Nothing is shown, so a wait for a key is over at once, in line with key_pending().
    if (fd == KEYBOARD) {
        return Waited::input;
    }
    return wait_plainly(fd, Deadline(timeout_ms));
}

bool readable(short revents) {
    return (revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The time left is worked out anew for each poll(), so a signal that interrupts the wait does not
// start it over. With a timeout of 0 the descriptor is still looked at once before time_up; with
// -1 passed() is never true, and only input or an error ends the loop.
Waited wait_plainly(int fd, const Deadline& deadline) {
    pollfd p{fd == KEYBOARD ? tty::key_fd() : fd, POLLIN, 0};
    for (;;) {
        const int n = poll(&p, 1, deadline.left());
        if (n > 0 && readable(p.revents)) {
            return Waited::input;
        }
        if (n < 0 && errno != EINTR) {
            return Waited::input;  // the read tells what is wrong
        }
        if (deadline.passed()) {
            return Waited::time_up;
        }
    }
}

}  // namespace platform
