#include "tests/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

std::string name_of(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

// An entry in `extra` replaces the inherited one of the same name, so the child does not see two
// values for it. DISPLAY and WAYLAND_DISPLAY reach the child only through `extra`.
std::vector<std::string> child_environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        const std::string name = name_of(entry);
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY") {
            continue;
        }
        bool overridden = false;
        for (const std::string& x : extra) {
            overridden = overridden || name_of(x) == name;
        }
        if (!overridden) {
            env.push_back(entry);
        }
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The result points into `strings`, which must stay alive and unchanged until the spawn. The null
// pointer ends the list.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) {
        p.push_back(s.data());
    }
    p.push_back(nullptr);
    return p;
}

// Exit code 3 gives 3, an end by SIGSEGV (11) gives 139.
int status_of(int wstatus) {
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

void close_fd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// The pipe ends and file actions for one standard descriptor of the child. `mine` gets this
// process's end of a pipe.
bool plan_stdio(posix_spawn_file_actions_t& actions, const Stdio& s, int fd, int& mine,
                std::vector<int>& child_ends, std::string& error) {
    switch (s.kind) {
        case Stdio::Kind::pipe: {
            int p[2];
            // Close-on-exec keeps the ends out of other children, where a stray write end would
            // hold back the end of the output. The copy made by dup2 does not carry the flag, so
            // the child keeps its own descriptor.
            if (pipe2(p, O_CLOEXEC) != 0) {
                error = std::string("pipe: ") + std::strerror(errno);
                return false;
            }
            const int child_end = fd == 0 ? p[0] : p[1];
            mine = fd == 0 ? p[1] : p[0];
            child_ends.push_back(child_end);
            posix_spawn_file_actions_adddup2(&actions, child_end, fd);
            return true;
        }
        case Stdio::Kind::file:
            posix_spawn_file_actions_addopen(&actions, fd, s.path.c_str(),
                                             fd == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC,
                                             0644);
            return true;
        case Stdio::Kind::closed:
            posix_spawn_file_actions_addclose(&actions, fd);
            return true;
        case Stdio::Kind::inherit:
            return true;
        // Copies what descriptor 1 is at this point, so standard output has to be planned before.
        case Stdio::Kind::as_stdout:
            posix_spawn_file_actions_adddup2(&actions, 1, fd);
            return true;
    }
    return true;
}

// posix_spawn has no way to set resource limits in the child, which starts with this process's.
// So the soft limits a child is to have are set in this process just around the posix_spawn call
// and put back right after it. Every spawn holds `spawn_lock` meanwhile, so that a child started
// by another thread at the same time does not start with them too. Only soft limits are set
// (this process could not raise a hard one again), and no more than the hard limit allows.
// Nothing else of this process writes files or could dump core in that short span.
std::mutex spawn_lock;

using Resource = decltype(RLIMIT_FSIZE);

// Puts the old limit back when it goes out of scope, but only if set() has changed it.
class SoftLimit {
  public:
    SoftLimit() = default;
    SoftLimit(const SoftLimit&) = delete;
    SoftLimit& operator=(const SoftLimit&) = delete;
    ~SoftLimit() {
        if (set_) {
            setrlimit(resource_, &old_);
        }
    }

    bool set(Resource resource, rlim_t soft, const char* name, std::string& error) {
        resource_ = resource;
        if (getrlimit(resource, &old_) != 0) {
            error = std::string("getrlimit ") + name + ": " + std::strerror(errno);
            return false;
        }
        rlimit limit = old_;
        limit.rlim_cur = soft;
        // The hard limit is tested first, because errno has a meaning only when setrlimit itself
        // was called and failed.
        if (soft > old_.rlim_max || setrlimit(resource, &limit) != 0) {
            error = std::string("cannot set the soft ") + name + " to " + std::to_string(soft) +
                    ": " + (soft > old_.rlim_max ? "above the hard limit" : std::strerror(errno));
            return false;
        }
        set_ = true;
        return true;
    }

  private:
    Resource resource_{};
    rlimit old_{};
    bool set_ = false;
};

}  // namespace

// A failure is not thrown: started() stays false and start_error() gives the reason. SIGPIPE stays
// ignored in this process afterwards, so that a write to a child that has gone returns EPIPE.
Process::Process(const std::string& program, const std::vector<std::string>& args,
                 const RunOptions& options)
    : options_(options) {
    // A child that ends early must not end the test through a write into its standard input.
    ::signal(SIGPIPE, SIG_IGN);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    std::vector<int> child_ends;
    const bool planned = plan_stdio(actions, options.in, 0, in_fd_, child_ends, start_error_) &&
                         plan_stdio(actions, options.out, 1, out_fd_, child_ends, start_error_) &&
                         plan_stdio(actions, options.err, 2, err_fd_, child_ends, start_error_);
    // These follow the standard descriptors, so an entry for 1 has the last word on standard
    // output.
    for (const auto& [here, there] : options.fds) {
        posix_spawn_file_actions_adddup2(&actions, here, there);
    }
    // The folder changes after the files are opened, so relative paths in Stdio::file() count from
    // this process's folder.
    if (!options.cwd.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    }

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    // An ignored signal stays ignored across exec, SIGPIPE from above included, so the defaults
    // are asked for. The actions of SIGKILL and SIGSTOP cannot be changed.
    sigfillset(&defaults);
    sigdelset(&defaults, SIGKILL);
    sigdelset(&defaults, SIGSTOP);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    std::vector<std::string> argv_strings{program};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<std::string> env_strings = child_environment(options.env);
    std::vector<char*> argv = pointers(argv_strings);
    std::vector<char*> envp = pointers(env_strings);

    if (planned) {
        // Declared before the limits and so destroyed after them: both are back in place before
        // another thread can spawn.
        const std::lock_guard<std::mutex> hold(spawn_lock);
        SoftLimit file_size;
        SoftLimit core;
        const bool limited =
            (options.file_size_limit == 0 ||
             file_size.set(RLIMIT_FSIZE, static_cast<rlim_t>(options.file_size_limit),
                           "RLIMIT_FSIZE", start_error_)) &&
            (options.core_files || core.set(RLIMIT_CORE, 0, "RLIMIT_CORE", start_error_));
        if (limited) {
            const int rc =
                posix_spawn(&pid_, program.c_str(), &actions, &attr, argv.data(), envp.data());
            if (rc == 0) {
                started_ = true;
            } else {
                // posix_spawn hands back its error as the return value, so the text comes from rc
                // and not from errno.
                pid_ = -1;
                start_error_ = "cannot start " + program + ": " + std::strerror(rc);
            }
        }
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    // If this process kept a write end, finish() would not see the end of the output even after
    // the child has gone.
    for (int fd : child_ends) {
        close(fd);
    }
    if (!started_) {
        close_fd(in_fd_);
        close_fd(out_fd_);
        close_fd(err_fd_);
    }
}

Process::~Process() {
    close_fd(in_fd_);
    close_fd(out_fd_);
    close_fd(err_fd_);
    if (started_ && !ended_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
}

// Returns whether the child has ended; `block` makes it wait for that. After the first success
// waitpid is not called again, since the number may by then belong to another process.
bool Process::reap(bool block) {
    if (!started_ || ended_) {
        return ended_;
    }
    int wstatus = 0;
    pid_t got = 0;
    do {
        got = waitpid(pid_, &wstatus, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
        ended_ = true;
        status_ = status_of(wstatus);
        end_signal_ = WIFSIGNALED(wstatus) ? WTERMSIG(wstatus) : 0;
    }
    return ended_;
}

bool Process::running() {
    return started_ && !reap(false);
}

// Gives -1 when the time is up, and leaves the child running. The pipes are not read here, so a
// child that writes more than they hold needs finish().
int Process::wait_exit(double seconds) {
    if (!started_) {
        return -1;
    }
    wait_for([&] { return reap(false); }, seconds);
    return ended_ ? status_ : -1;
}

void Process::signal(int sig) {
    if (started_ && !ended_) {
        kill(pid_, sig);
    }
}

void Process::terminate() {
    if (started_ && !ended_) {
        kill(pid_, SIGTERM);
        reap(true);
    }
}

// A child that runs past the time limit is killed, which gives the status 128 + 9 = 137.
// `each_round` is called after each poll and also while the child's end is awaited, so it has to
// be quick and bear being called often.
ProcessResult Process::finish(const std::function<void()>& each_round) {
    ProcessResult result;
    if (!started_) {
        return result;
    }
    const auto deadline = Clock::now() + std::chrono::seconds(options_.timeout_seconds);
    bool killed = false;
    auto kill_when_late = [&] {
        if (!killed && Clock::now() > deadline) {
            kill(pid_, SIGKILL);
            killed = true;
        }
    };
    std::size_t written = 0;
    if (options_.stdin_data.empty()) {
        // A child that reads its input to the end would wait for ever if this end stayed open.
        close_fd(in_fd_);
    } else {
        // A write of more than the pipe holds must not wait for a child that waits for its own
        // output to be read.
        fcntl(in_fd_, F_SETFL, fcntl(in_fd_, F_GETFL) | O_NONBLOCK);
    }
    // Kept until both outputs close; given up 2 s after a kill should something the child
    // started still hold them.
    while (out_fd_ >= 0 || err_fd_ >= 0) {
        if (killed && reap(false) && Clock::now() > deadline + std::chrono::seconds(2)) {
            break;
        }
        // poll passes over a negative descriptor, so the three places stay fixed as pipes close.
        // The 100 ms give the deadline and each_round their turn while the child is silent.
        pollfd fds[3] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}, {in_fd_, POLLOUT, 0}};
        const int n = poll(fds, 3, 100);
        kill_when_late();
        if (each_round) {
            each_round();
        }
        if (n <= 0) {
            continue;
        }
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writers are gone may report POLLHUP alone. The read then returns 0 and
            // the descriptor is closed, which ends the loop once both are done.
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                char buf[65536];
                const ssize_t got = read(fds[i].fd, buf, sizeof buf);
                if (got > 0) {
                    (i == 0 ? result.out : result.err).append(buf, static_cast<std::size_t>(got));
                } else if (got == 0 || errno != EINTR) {
                    close_fd(i == 0 ? out_fd_ : err_fd_);
                }
            }
        }
        // Of 100000 bytes, a pipe that holds 65536 takes that much first and the other 34464 as
        // the child reads. If the child has closed its input the write fails and the rest is
        // dropped. Closing after the last byte tells the child that the input ends.
        if (in_fd_ >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t put = write(in_fd_, options_.stdin_data.data() + written,
                                      options_.stdin_data.size() - written);
            if (put > 0) {
                written += static_cast<std::size_t>(put);
            }
            const bool again = put < 0 && (errno == EAGAIN || errno == EINTR);
            if ((put <= 0 && !again) || written == options_.stdin_data.size()) {
                close_fd(in_fd_);
            }
        }
    }
    close_fd(out_fd_);
    close_fd(err_fd_);
    close_fd(in_fd_);
    // A child may close its outputs and go on running, so the deadline is kept here too.
    while (!reap(false)) {
        kill_when_late();
        if (each_round) {
            each_round();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(killed ? 1 : 5));
    }
    result.status = status_;
    return result;
}

ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options) {
    Process p(program, args, options);
    if (!p.started()) {
        throw std::runtime_error(p.start_error());
    }
    return p.finish();
}

namespace {

RunOptions background_options(const std::vector<std::string>& extra_env, const std::string& log,
                              int extra_fd, const std::string& stdin_path) {
    RunOptions o;
    o.env = extra_env;
    o.in = Stdio::file(stdin_path);
    o.out = Stdio::file(log);
    // Sharing descriptor 1 gives both streams one file position, so neither overwrites the other
    // in the log.
    o.err = Stdio::as_stdout();
    if (extra_fd >= 0) {
        o.fds.emplace_back(extra_fd, 3);
    }
    return o;
}

}  // namespace

Background::Background(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& extra_env, const std::string& log,
                       int extra_fd, const std::string& stdin_path)
    : Process(program, args, background_options(extra_env, log, extra_fd, stdin_path)) {}

std::string bin_path(const std::string& name) {
    return std::string(TEST_BIN_DIR) + "/" + name;
}

std::string find_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

// After 20 s the tool is killed, and what it has printed so far comes back with no sign of the
// kill.
std::string tool_output(const std::string& tool, const std::vector<std::string>& args,
                        const std::vector<std::string>& env) {
    RunOptions o;
    o.env = env;
    o.timeout_seconds = 20;
    return run_program(tool, args, o).out;
}

// `done` is not interrupted, so a slow call can carry the wait past `seconds`.
bool wait_for(const std::function<bool()>& done, double seconds) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (Clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

TempDir::TempDir() : TempDir(std::filesystem::temp_directory_path().string()) {}

TempDir::TempDir(const std::string& under) {
    std::string pattern = (std::filesystem::path(under) / "suite-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The form with an error_code reports a failed removal there instead of throwing, as a
    // destructor must not throw.
    std::filesystem::remove_all(path_, ec);
}

// A file that cannot be opened gives an empty string, just like an empty file.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// lstat does not follow links, so a link that points nowhere counts as existing.
bool file_exists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in error and the write does nothing, so this one test covers
    // both.
    if (!f) {
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace test_support
