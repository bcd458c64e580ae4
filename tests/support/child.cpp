/*
 * Runs test code in forked processes, under another user's rights when asked, and brings the
 * outcome back as an exit status. Each child passes through become before its work, and the parent
 * collects it with wait_status. FolderSpy keeps such a child watching a folder: one pipe reports
 * that the watch is in place, closing the other ends it, and the exit status carries the count of
 * files it could open.
 */
#include "tests/support/child.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace test_support {

namespace {

// In the child: default signal actions, nothing blocked, no core files, the user asked for.
bool become(const ChildOptions& options) {
    for (int sig = 1; sig < NSIG; ++sig) {
        std::signal(sig, SIG_DFL);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (options.as == nullptr) {
        return true;
    }
    // The user id goes last: once root is given up, the process may no longer change its groups.
    return setgroups(options.groups.size(), options.groups.data()) == 0 &&
           setgid(options.as->gid) == 0 && setuid(options.as->uid) == 0;
}

int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    // Folds both endings into one number, as a shell does: exit(3) gives 3, death by signal 9
    // gives 137.
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

}  // namespace

const OtherUser& other_user() {
    // Looked up once per process; `available` is set only when running as root and an account with
    // a nonzero uid was found.
    static const OtherUser user = [] {
        OtherUser found;
        if (geteuid() != 0) {
            return found;
        }
        const passwd* pw = getpwnam("nobody");
        if (pw == nullptr) {
            std::system("useradd --system --no-create-home tavik-test >/dev/null 2>&1");
            pw = getpwnam("tavik-test");
        }
        if (pw != nullptr && pw->pw_uid != 0) {
            found.available = true;
            found.uid = pw->pw_uid;
            found.gid = pw->pw_gid;
        }
        return found;
    }();
    return user;
}

int run_in_child(const std::function<int()>& body, const ChildOptions& options) {
    // Output still buffered here would be copied into the child and could be written twice.
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        return -1;
    }
    if (pid == 0) {
        // _exit skips the exit handlers and static destructors inherited from the parent; 99 means
        // the switch of user failed.
        _exit(become(options) ? body() : 99);
    }
    return wait_status(pid);
}

FolderSpy::FolderSpy(const std::string& folder, const OtherUser& user) {
    int stop[2];
    int ready[2];
    if (pipe(stop) != 0) {
        return;
    }
    if (pipe(ready) != 0) {
        close(stop[0]);
        close(stop[1]);
        return;
    }
    std::fflush(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // While the child held this end, the parent's close would not show up as a hangup on
        // stop[0].
        close(stop[1]);
        close(ready[0]);
        ChildOptions options;
        options.as = &user;
        const int watch = become(options) ? inotify_init1(IN_CLOEXEC) : -1;
        if (watch < 0 || inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO) < 0) {
            _exit(255);
        }
        // The constructor blocks until this byte arrives, so files created after it returns are
        // seen.
        if (write(ready[1], "r", 1) != 1) {
            _exit(255);
        }
        close(ready[1]);
        int opened = 0;
        alignas(inotify_event) char events[8192];
        pollfd both[2] = {{watch, POLLIN, 0}, {stop[0], POLLIN, 0}};
        for (;;) {
            if (poll(both, 2, -1) < 0 && errno != EINTR) {
                _exit(255);
            }
            if ((both[0].revents & POLLIN) != 0) {
                const ssize_t n = read(watch, events, sizeof events);
                for (ssize_t at = 0; at < n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(events + at);
                    // Records vary in length: with a `len` of 16 the next one starts 32 bytes on.
                    at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
                    if (e->len == 0) {
                        continue;
                    }
                    const int fd = open((folder + "/" + e->name).c_str(), O_RDONLY | O_CLOEXEC);
                    if (fd >= 0) {
                        ++opened;
                        close(fd);
                    }
                }
                continue;  // every event is looked at before the end is
            }
            if (both[1].revents != 0) {
                // An exit status has 8 bits, so the count is capped: 300 opened files report 250,
                // and 255 stays free for failure.
                _exit(opened > 250 ? 250 : opened);
            }
        }
    }
    close(stop[0]);
    // With the parent's copy closed, the read below returns 0 instead of hanging if the child
    // exits early.
    close(ready[1]);
    char c = 0;
    if (pid_ < 0 || read(ready[0], &c, 1) != 1) {
        close(stop[1]);
        if (pid_ > 0) {
            wait_status(pid_);
        }
        pid_ = -1;
    } else {
        stop_fd_ = stop[1];
    }
    close(ready[0]);
}

FolderSpy::~FolderSpy() {
    stop();
}

int FolderSpy::stop() {
    if (pid_ <= 0) {
        return -1;
    }
    close(stop_fd_);
    stop_fd_ = -1;
    const int status = wait_status(pid_);
    pid_ = -1;
    // The 255 of a child that gave up falls outside the range and becomes -1.
    return status >= 0 && status <= 250 ? status : -1;
}

}  // namespace test_support
