#include "tests/support/conditions.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace test_support {

namespace {

std::vector<std::string> child_environment() {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        if (name != "DISPLAY" && name != "WAYLAND_DISPLAY") {
            env.push_back(entry);
        }
    }
    return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) {
        p.push_back(s.data());
    }
    p.push_back(nullptr);
    return p;
}

// In the child, between fork and exec: only async-signal-safe calls.
[[noreturn]] void start_child(const char* program, char** argv, char** envp, const Conditions& c,
                              int out_fd, int err_fd) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    for (int sig = 1; sig < NSIG; ++sig) {
        sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
    if (c.file_size_limit != 0) {
        rlimit limit{c.file_size_limit, c.file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    const int in_fd = open("/dev/null", O_RDONLY);
    if (in_fd > 0) {
        dup2(in_fd, 0);
        close(in_fd);
    }
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    for (int fd : c.closed) {
        close(fd);
    }
    if (!c.cwd.empty() && chdir(c.cwd.c_str()) != 0) {
        _exit(126);
    }
    execve(program, argv, envp);
    _exit(127);
}

}  // namespace

ProcessResult run_under(const std::string& program, const std::vector<std::string>& args,
                        const Conditions& c) {
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    if (c.reader == StdoutReader::gone_at_start) {
        close(out_pipe[0]);
        out_pipe[0] = -1;
    }
    std::size_t filler = 0;
    if (c.reader == StdoutReader::leaves_after_first_write) {
        const long page = sysconf(_SC_PAGESIZE);
        if (fcntl(out_pipe[1], F_SETPIPE_SZ, static_cast<int>(page)) != page ||
            c.first_write == 0 || c.first_write > static_cast<std::size_t>(page)) {
            throw std::runtime_error("cannot size the pipe for the first write");
        }
        filler = static_cast<std::size_t>(page) - c.first_write;
        const std::string bytes(filler, '.');
        if (write(out_pipe[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(filler)) {
            throw std::runtime_error("cannot fill the pipe");
        }
    }
    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings = child_environment();
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);

    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) {
        throw std::runtime_error("fork failed");
    }
    if (pid == 0) {
        start_child(program.c_str(), argv.data(), envp.data(), c, out_pipe[1], err_pipe[1]);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);

    ProcessResult result;
    int out_fd = out_pipe[0];
    int err_fd = err_pipe[0];
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(c.timeout_seconds);
    bool killed = false;
    while (out_fd >= 0 || err_fd >= 0) {
        if (std::chrono::steady_clock::now() > deadline && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (out_fd >= 0 && c.reader == StdoutReader::leaves_after_first_write) {
            int queued = 0;
            // The first write has landed (whole: it is no longer than PIPE_BUF). Nothing is read,
            // so the pipe stays full until it has no reader at all.
            if (ioctl(out_fd, FIONREAD, &queued) == 0 &&
                static_cast<std::size_t>(queued) > filler) {
                close(out_fd);
                out_fd = -1;
            }
        }
        pollfd fds[2] = {
            {c.reader == StdoutReader::stays ? out_fd : -1, POLLIN, 0},
            {err_fd, POLLIN, 0},
        };
        if (poll(fds, 2, 10) <= 0) {
            if (out_fd >= 0 && c.reader == StdoutReader::leaves_after_first_write) {
                // Ended before its first write reached the pipe: nothing more will come.
                int status = 0;
                if (err_fd < 0 && waitpid(pid, &status, WNOHANG) == pid) {
                    close(out_fd);
                    out_fd = -1;
                    result.status =
                        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                    return result;
                }
            }
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buf[65536];
                const ssize_t got = read(fds[i].fd, buf, sizeof buf);
                if (got > 0) {
                    (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(got));
                } else {
                    close(fds[i].fd);
                    (i == 0 ? out_fd : err_fd) = -1;
                }
            }
        }
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

long long temporary_size(const std::string& output) {
    const std::string::size_type slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash);
    const std::string prefix =
        "." + (slash == std::string::npos ? output : output.substr(slash + 1)) + ".";
    long long largest = -1;
    for (const std::string& name : names_in(folder)) {
        struct stat st {};
        if (name.compare(0, prefix.size(), prefix) == 0 &&
            lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            largest = std::max(largest, static_cast<long long>(st.st_size));
        }
    }
    return largest;
}

std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") {
                names.push_back(n);
            }
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace test_support
