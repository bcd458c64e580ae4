#include "platform/os/signals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstring>
#include <mutex>

namespace platform::signals {

namespace {

constexpr int SIGNAL_COUNT = static_cast<int>(sizeof FATAL_SIGNALS / sizeof FATAL_SIGNALS[0]);

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<Cleanup>::is_always_lock_free,
              "the handler reads these without locks");

struct Output {
    int folder = AT_FDCWD;  // what a relative `path` starts from
    char path[MAX_PATH] = {};
    std::atomic<int> armed{0};  // set once `path` is written, cleared before it is reused
};

struct Registry {
    std::mutex lock;  // registrations; never taken by the handler
    Output outputs[MAX_OUTPUTS];
    bool output_taken[MAX_OUTPUTS] = {};
    std::atomic<Cleanup> cleanups[MAX_CLEANUPS] = {};
    int registered = 0;
    bool installed[SIGNAL_COUNT] = {};
};

Registry g;

// What install_handler() replaced, by signal number; read and written without locks, since
// handlers install handlers too.
struct Replaced {
    struct sigaction previous[NSIG] = {};
    volatile std::sig_atomic_t installed[NSIG] = {};
};

Replaced replaced;

int remove_outputs() {
    int removed = 0;
    for (Output& out : g.outputs) {
        if (out.armed.exchange(0) != 0) {
            if (out.path[0] == '\0') {
                ++removed;  // a file with no name yet: it goes with the process
                continue;
            }
            struct stat st {};
            if (fstatat(out.folder, out.path, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode) && unlinkat(out.folder, out.path, 0) == 0) {
                ++removed;
            }
        }
    }
    return removed;
}

void run_cleanups() {
    for (std::atomic<Cleanup>& slot : g.cleanups) {
        if (Cleanup routine = slot.exchange(nullptr)) {
            routine();
        }
    }
}

// Where a SIGBUS raised by this thread's copy_into_mapping() goes on; null outside one.
thread_local sigjmp_buf* mapped_copy = nullptr;

extern "C" void on_fatal_signal(int sig) {
    if (sig == SIGBUS && mapped_copy != nullptr) {
        siglongjmp(*mapped_copy, 1);  // the mask of before the copy comes back with it
    }
    const int saved_errno = errno;
    remove_outputs();
    run_cleanups();
    // Once this handler returns, the signal raised here (blocked until then) ends the program.
    raise_default(sig);
    errno = saved_errno;
}

// With g.lock held.
void install() {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int sig : FATAL_SIGNALS) {
        sigaddset(&blocked, sig);  // one signal's cleanup at a time
    }
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        g.installed[i] = install_handler(FATAL_SIGNALS[i], on_fatal_signal, true, &blocked);
    }
}

// With g.lock held.
void uninstall() {
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        if (g.installed[i]) {
            restore_handler(FATAL_SIGNALS[i]);
            g.installed[i] = false;
        }
    }
}

// With g.lock held: one more (+1) or one fewer (-1) registration.
void count(int change) {
    if (g.registered == 0 && change > 0) {
        install();
    }
    g.registered += change;
    if (g.registered == 0) {
        uninstall();
    }
}

}  // namespace

int watch_output(const char* path) {
    return watch_output_at(AT_FDCWD, path);
}

int watch_output_at(int folder_fd, const char* path) {
    if (path == nullptr || std::strlen(path) >= MAX_PATH) {
        return -1;
    }
    std::lock_guard<std::mutex> hold(g.lock);
    for (int i = 0; i < MAX_OUTPUTS; ++i) {
        if (!g.output_taken[i]) {
            g.output_taken[i] = true;
            g.outputs[i].folder = folder_fd;
            std::strcpy(g.outputs[i].path, path);
            g.outputs[i].armed.store(1);
            count(+1);
            return i;
        }
    }
    return -1;
}

void forget_output(int slot) {
    if (slot < 0 || slot >= MAX_OUTPUTS) {
        return;
    }
    std::lock_guard<std::mutex> hold(g.lock);
    if (!g.output_taken[slot]) {
        return;
    }
    g.outputs[slot].armed.store(0);
    g.output_taken[slot] = false;
    count(-1);
}

bool add_cleanup(Cleanup routine) {
    if (routine == nullptr) {
        return false;
    }
    std::lock_guard<std::mutex> hold(g.lock);
    for (std::atomic<Cleanup>& slot : g.cleanups) {
        if (slot.load() == routine) {
            return true;
        }
    }
    for (std::atomic<Cleanup>& slot : g.cleanups) {
        if (slot.load() == nullptr) {  // the first free slot follows the last one taken
            slot.store(routine);
            count(+1);
            return true;
        }
    }
    return false;
}

void remove_cleanup(Cleanup routine) {
    if (routine == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> hold(g.lock);
    for (int i = 0; i < MAX_CLEANUPS; ++i) {
        if (g.cleanups[i].load() == routine) {
            // The later ones move up, so that the handler keeps running them in the order they
            // were added (while they move, one may be seen twice; running one twice is harmless).
            for (int j = i; j + 1 < MAX_CLEANUPS; ++j) {
                g.cleanups[j].store(g.cleanups[j + 1].load());
            }
            g.cleanups[MAX_CLEANUPS - 1].store(nullptr);
            count(-1);
            return;
        }
    }
}

bool hold_mapped_copies() {
    std::lock_guard<std::mutex> hold(g.lock);
    count(+1);
    for (int i = 0; i < SIGNAL_COUNT; ++i) {
        if (FATAL_SIGNALS[i] == SIGBUS && !g.installed[i]) {
            count(-1);
            return false;
        }
    }
    return true;
}

void release_mapped_copies() {
    std::lock_guard<std::mutex> hold(g.lock);
    if (g.registered > 0) {
        count(-1);
    }
}

bool copy_into_mapping(void* to, const void* from, std::size_t size) {
    sigjmp_buf jump;
    if (sigsetjmp(jump, 1) != 0) {
        mapped_copy = nullptr;
        return false;
    }
    // The fences keep the compiler from moving the stores past the copy (or dropping the
    // first): only this thread's handler reads them.
    mapped_copy = &jump;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, from, size);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    mapped_copy = nullptr;
    return true;
}

int clean_up_now() {
    const int saved_errno = errno;
    const int removed = remove_outputs();
    run_cleanups();
    errno = saved_errno;
    return removed;
}

bool install_handler(int sig, void (*handler)(int), bool only_if_default, const sigset_t* blocked) {
    if (sig <= 0 || sig >= NSIG) {
        return false;
    }
    struct sigaction before {};
    sigaction(sig, nullptr, &before);
    if (only_if_default && ((before.sa_flags & SA_SIGINFO) != 0 || before.sa_handler != SIG_DFL)) {
        return false;  // ignored, or handled by someone else: leave it so
    }
    struct sigaction now {};
    now.sa_handler = handler;
    if (blocked != nullptr) {
        now.sa_mask = *blocked;
    } else {
        sigemptyset(&now.sa_mask);
    }
    now.sa_flags = SA_RESTART;
    if (replaced.installed[sig] == 0) {
        replaced.previous[sig] = before;
        replaced.installed[sig] = 1;
    }
    return sigaction(sig, &now, nullptr) == 0;
}

void restore_handler(int sig) {
    if (sig <= 0 || sig >= NSIG || replaced.installed[sig] == 0) {
        return;
    }
    sigaction(sig, &replaced.previous[sig], nullptr);
    replaced.installed[sig] = 0;
}

void raise_default(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
}

}  // namespace platform::signals
