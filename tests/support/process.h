// Helpers for tests that run the programs as processes and look at what a person would see:
// standard output, standard error, exit status and the files left behind. Every child process
// of the tests starts here, through Process.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace test_support {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number when killed by a signal
    std::string out;  // everything written to standard output
    std::string err;  // everything written to standard error
};

// What one of the child's standard descriptors (0, 1 or 2) is when it starts.
struct Stdio {
    enum class Kind {
        pipe,       // a pipe to this process: input fed from RunOptions::stdin_data, output kept
        file,       // `path`, read (descriptor 0) or created and truncated (1 and 2)
        closed,     // not open at all
        inherit,    // the test's own
        as_stdout,  // (descriptor 2 only) the same open file as descriptor 1
    };
    Kind kind = Kind::pipe;
    std::string path;

    static Stdio pipe() { return {}; }
    static Stdio file(std::string p) { return {Kind::file, std::move(p)}; }
    static Stdio closed() { return {Kind::closed, {}}; }
    static Stdio inherit() { return {Kind::inherit, {}}; }
    static Stdio as_stdout() { return {Kind::as_stdout, {}}; }
};

struct RunOptions {
    std::string stdin_data;        // fed to a piped standard input, then closed
    std::vector<std::string> env;  // extra NAME=VALUE entries (override the inherited ones)
    std::string cwd;               // working directory; empty: the current one
    int timeout_seconds = 60;      // run_program and Process::finish kill with SIGKILL after this
    Stdio in = Stdio::pipe();
    Stdio out = Stdio::pipe();
    Stdio err = Stdio::pipe();
    // Further descriptors for the child: {descriptor in this process, number in the child}. Set
    // after in, out and err, so a descriptor given here as 1 replaces an `inherit` standard output.
    std::vector<std::pair<int, int>> fds;
    std::uint64_t file_size_limit = 0;  // the child's RLIMIT_FSIZE in bytes; 0: this process's
    bool core_files = true;             // false: the child dumps no core (RLIMIT_CORE 0)
};

// A child process. It inherits this process's environment without DISPLAY and WAYLAND_DISPLAY
// (so no window opens unless options.env gives them), plus options.env; it starts with the
// default action for every signal and no signal blocked, whatever the test runner ignores or
// blocks (a runner started from a shell in the background ignores SIGINT). Its resource limits
// are this process's, except for those options.file_size_limit and options.core_files set.
// Killed with SIGKILL and reaped when the object goes.
class Process {
  public:
    Process(const std::string& program, const std::vector<std::string>& args,
            const RunOptions& options = {});
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return started_; }
    const std::string& start_error() const { return start_error_; }  // why it did not start
    pid_t pid() const { return pid_; }

    // Still running (has not ended yet)?
    bool running();
    // The exit status once it ended within `seconds` (128 + signal number when a signal ended
    // it), or -1 (still running, or never started).
    int wait_exit(double seconds);
    // Once it ended: the signal that ended it, or 0 when it exited.
    int end_signal() const { return end_signal_; }
    void signal(int sig);
    void terminate();  // SIGTERM, then waits for it to end

    // Feeds the piped standard input, keeps the piped outputs until they close, and waits for
    // the end; killed with SIGKILL once options.timeout_seconds have passed. `each_round`, when
    // given, is called at least every 100 ms while it waits (to look after a descriptor the
    // child was given through options.fds, say).
    ProcessResult finish(const std::function<void()>& each_round = {});

  private:
    bool reap(bool block);

    RunOptions options_;
    pid_t pid_ = -1;
    bool started_ = false;
    bool ended_ = false;
    int status_ = -1;
    int end_signal_ = 0;
    std::string start_error_;
    int in_fd_ = -1;  // this process's ends of the pipes, -1 when not piped or closed
    int out_fd_ = -1;
    int err_fd_ = -1;
};

// Runs `program` with `args` (argv[0] is the program path) to its end. By default standard input,
// output and error are pipes, so no terminal presenter starts either. Throws when it cannot be
// started.
ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options = {});

// A process started in the background with standard input from `stdin_path`, standard output
// and error into the file `log`, and `extra_fd` (if not -1) as its file descriptor 3.
class Background : public Process {
  public:
    Background(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extra_env, const std::string& log, int extra_fd = -1,
               const std::string& stdin_path = "/dev/null");
};

// Path of an executable built into the build's bin/ folder.
std::string bin_path(const std::string& name);

// Full path of a tool found on PATH, or empty.
std::string find_tool(const std::string& name);

// Runs a tool to its end (pipes for its standard streams, killed after 20 s) and gives its
// standard output.
std::string tool_output(const std::string& tool, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {});

// Polls `done` every 20 ms until it holds or `seconds` have passed; its last answer.
bool wait_for(const std::function<bool()>& done, double seconds = 10.0);

// `s` without the line breaks and spaces at its end.
std::string trimmed(std::string s);

// A fresh directory under the system temp folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    // A folder made in `under` instead of the system's temporary folder.
    explicit TempDir(const std::string& under);
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

std::string read_file(const std::string& path);  // whole file; empty if missing
bool file_exists(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);

}  // namespace test_support
