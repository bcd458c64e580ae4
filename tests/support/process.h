// Helpers for tests that run the programs as processes and look at what a person would see:
// standard output, standard error, exit status and the files left behind.
#pragma once

#include <string>
#include <vector>

namespace test_support {

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal number when killed by a signal
    std::string out;  // everything written to standard output
    std::string err;  // everything written to standard error
};

struct RunOptions {
    std::string stdin_data;        // fed to standard input, then closed
    std::vector<std::string> env;  // extra NAME=VALUE entries (override the defaults)
    std::string cwd;               // working directory; empty: the current one
    int timeout_seconds = 60;      // killed with SIGKILL after this
};

// Runs `program` with `args` (argv[0] is the program path). Standard input, output and error are
// pipes, so no terminal presenter starts; DISPLAY and WAYLAND_DISPLAY are removed unless given in
// options.env, so no window opens either.
ProcessResult run_program(const std::string& program, const std::vector<std::string>& args,
                          const RunOptions& options = {});

// Path of an executable built into the build's bin/ folder.
std::string bin_path(const std::string& name);

// A fresh directory under the system temp folder, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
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
