/*
 * Switches the keys' terminal between its saved settings and unechoed, byte-at-a-time input, and
 * reads single keys from it. Entering saves the settings and hooks up exit, fatal-signal and
 * job-control paths before changing the terminal, so that each can restore it. Signal handlers and
 * ordinary code share one global state: handlers set flags and write a byte to a pipe that wakes a
 * poll, and take_notifications collects both. The terminal is held only while active is set and
 * suspended is clear.
 */
#include "platform/pc/tty.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/os/signals.h"

namespace platform::tty {

namespace {

constexpr int KEY_MODE_SIGNALS[] = {SIGTSTP, SIGCONT, SIGWINCH};
constexpr std::size_t TEXT_SIZE = 128;

struct State {
    termios saved{};
    termios keys{};
    volatile std::sig_atomic_t active = 0;     // key mode taken: the terminal must be put back
    volatile std::sig_atomic_t suspended = 0;  // stopped (Ctrl-Z): put back until continued
    volatile std::sig_atomic_t resized = 0;
    volatile std::sig_atomic_t resumed = 0;
    char on_enter[TEXT_SIZE] = {};
    std::size_t enter_length = 0;
    char on_leave[TEXT_SIZE] = {};
    std::size_t leave_length = 0;
    int pipe_fds[2] = {-1, -1};
    bool exit_hook = false;
    int input = STDIN_FILENO;  // the terminal the keys come from
};

State g;

// The pipe is non-blocking, so a full one drops the byte instead of hanging the handler. Nothing
// is lost: a full pipe is readable already, and the news itself is in the flags.
void notify() {
    if (g.pipe_fds[1] >= 0) {
        char c = 1;
        ssize_t ignored = write(g.pipe_fds[1], &c, 1);
        (void)ignored;
    }
}

// Async-signal-safe: only write() and tcsetattr().
void put_back() {
    write_all(STDOUT_FILENO, g.on_leave, g.leave_length);
    tcsetattr(g.input, TCSANOW, &g.saved);
}

void take_up() {
    tcsetattr(g.input, TCSANOW, &g.keys);
    write_all(STDOUT_FILENO, g.on_enter, g.enter_length);
}

// Run by the fatal-signal handler (platform/os/signals.h) while in key mode.
void put_back_on_fatal_signal() {
    if (g.active != 0 && g.suspended == 0) {
        put_back();
    }
    g.active = 0;
}

void on_stop_signal(int sig) {
    // Restored at the end so that interrupted code, such as the EINTR test in write_all, still
    // sees its own errno.
    int saved_errno = errno;
    if (g.active != 0 && g.suspended == 0) {
        put_back();
        g.suspended = 1;
    }
    signals::raise_default(sig);  // delivered, and the program stops, once this returns
    errno = saved_errno;
}

void on_continue_signal(int) {
    int saved_errno = errno;
    signals::install_handler(SIGTSTP, on_stop_signal, false);
    // A shell's bg also sends SIGCONT, but another process group then owns the terminal: it stays
    // untouched and suspended stays set until a SIGCONT arrives in the foreground.
    if (g.active != 0 && g.suspended != 0 && tcgetpgrp(g.input) == getpgrp()) {
        take_up();
        g.suspended = 0;
        g.resumed = 1;
        notify();
    }
    errno = saved_errno;
}

void on_resize_signal(int) {
    int saved_errno = errno;
    g.resized = 1;
    notify();
    errno = saved_errno;
}

void copy_text(char (&to)[TEXT_SIZE], std::size_t& length, const char* from) {
    length = from == nullptr ? 0 : std::strlen(from);
    // Text is cut at 127 bytes. No terminating zero is copied, so length alone marks the end.
    if (length >= TEXT_SIZE) {
        length = TEXT_SIZE - 1;
    }
    if (length > 0) {
        std::memcpy(to, from, length);
    }
}

void at_exit() {
    leave_key_mode();
}

// The program's own safety net for ends that run static destructors but not atexit handlers
// registered late (and the other way round): whichever runs first puts the terminal back.
struct ExitGuard {
    ~ExitGuard() { leave_key_mode(); }
} exit_guard;

}  // namespace

void write_all(int fd, const char* data, unsigned long n) {
    while (n > 0) {
        ssize_t k = write(fd, data, n);
        // After a short write the loop goes on with the rest: 4 of 10 bytes taken leaves 6.
        if (k > 0) {
            data += k;
            n -= static_cast<unsigned long>(k);
        } else if (k < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
}

bool enter_key_mode(const char* on_enter, const char* on_leave) {
    if (g.active != 0) {
        return true;
    }
    // A program in the background may not touch the terminal: it would be stopped for it.
    if (isatty(g.input) == 0 || tcgetpgrp(g.input) != getpgrp() ||
        tcgetattr(g.input, &g.saved) != 0) {
        return false;
    }
    g.keys = g.saved;
    g.keys.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    g.keys.c_cc[VMIN] = 1;
    g.keys.c_cc[VTIME] = 0;
    copy_text(g.on_enter, g.enter_length, on_enter);
    copy_text(g.on_leave, g.leave_length, on_leave);
    // Created once and kept for later entries. If it fails, key mode still works, and polls watch
    // the keys alone.
    if (g.pipe_fds[0] < 0 && pipe2(g.pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        g.pipe_fds[0] = g.pipe_fds[1] = -1;
    }
    if (!g.exit_hook) {
        std::atexit(at_exit);
        g.exit_hook = true;
    }
    g.resized = 0;
    g.resumed = 0;
    g.suspended = 0;
    // Buffered stdio text must go out before take_up writes straight to the descriptor, or it
    // would land on the new screen.
    std::fflush(stdout);
    // Set before take_up, so a fatal signal in between at worst restores an unchanged terminal.
    g.active = 1;
    signals::add_cleanup(put_back_on_fatal_signal);
    signals::install_handler(SIGTSTP, on_stop_signal, true);
    signals::install_handler(SIGCONT, on_continue_signal, true);
    signals::install_handler(SIGWINCH, on_resize_signal, true);
    take_up();
    return true;
}

void leave_key_mode() {
    if (g.active == 0) {
        return;
    }
    // While suspended, on_stop_signal has already put the terminal back, and another program may
    // be using it.
    if (g.suspended == 0) {
        put_back();
    }
    g.active = 0;
    g.suspended = 0;
    signals::remove_cleanup(put_back_on_fatal_signal);
    for (int sig : KEY_MODE_SIGNALS) {
        signals::restore_handler(sig);
    }
}

int key_fd() {
    return g.input;
}

void set_key_fd(int fd) {
    // Ignored in key mode, because the saved settings belong to the current descriptor.
    if (g.active == 0) {
        g.input = fd;
    }
}

bool suspended() {
    return g.suspended != 0;
}

int notify_fd() {
    return g.pipe_fds[0];
}

unsigned take_notifications() {
    // Drained before the flags are read: a signal arriving later leaves its byte in the pipe and
    // wakes the next poll.
    if (g.pipe_fds[0] >= 0) {
        char buf[64];
        while (read(g.pipe_fds[0], buf, sizeof buf) > 0) {
        }
    }
    unsigned what = 0;
    if (g.resized != 0) {
        g.resized = 0;
        what |= RESIZED;
    }
    if (g.resumed != 0) {
        g.resumed = 0;
        what |= RESUMED;
    }
    return what;
}

namespace {

// Reads one byte if one comes within `timeout_ms`; -1 when none.
int read_byte_within(int timeout_ms) {
    pollfd p{g.input, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) {
        return -1;
    }
    unsigned char c = 0;
    return read(g.input, &c, 1) == 1 ? c : -1;
}

}  // namespace

int read_key() {
    unsigned char first = 0;
    for (;;) {
        ssize_t k = read(g.input, &first, 1);
        if (k == 1) {
            break;
        }
        if (k < 0 && (errno == EINTR || errno == EAGAIN)) {
            pollfd p{g.input, POLLIN, 0};
            poll(&p, 1, -1);
            continue;
        }
        return 0;
    }
    // For ESC [ 5 ~, '5' (0x35) is skipped and '~' (0x7E) ends the sequence. A lone Escape finds
    // no byte within 10 ms and gives 0x1B too.
    if (first == 0x1B) {
        // ESC [ parameters final, ESC O final: cursor and function keys arrive at once.
        int next = read_byte_within(10);
        if (next == '[') {
            for (int i = 0; i < 16; ++i) {
                int c = read_byte_within(10);
                if (c < 0 || (c >= 0x40 && c <= 0x7E)) {
                    break;
                }
            }
        } else if (next == 'O') {
            read_byte_within(10);
        }
    } else if (first >= 0xC0) {
        // The lead byte tells how many bytes follow: 0xC3 gives 1, 0xE2 gives 2, 0xF0 gives 3.
        int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : 1;
        for (int i = 0; i < more; ++i) {
            if (read_byte_within(10) < 0) {
                break;
            }
        }
    }
    return first;
}

bool key_waiting(int timeout_ms) {
    pollfd p[2] = {{g.input, POLLIN, 0}, {g.pipe_fds[0], POLLIN, 0}};
    int n = poll(p, g.pipe_fds[0] >= 0 ? 2 : 1, timeout_ms);
    // Hang-up and error count as waiting, so that read_key is called and can report the end. An
    // interrupted poll gives false even with an endless timeout, so callers loop.
    return n > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

}  // namespace platform::tty
