// Running a program in the conditions a careless or hostile user makes for it: standard
// descriptors closed, a file size limit, a reader of its output that goes away. And a look at the
// temporary a program writes beside its output before it puts it in place.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace test_support {

// What happens to the reader of the program's standard output (a pipe).
enum class StdoutReader {
    stays,                     // reads everything
    gone_at_start,             // the pipe has no reader from the start
    leaves_after_first_write,  // reads the program's first write, then closes the pipe
};

struct Conditions {
    std::vector<int> closed;            // of 0, 1 and 2: closed when the program starts
    std::uint64_t file_size_limit = 0;  // RLIMIT_FSIZE in bytes; 0: none
    StdoutReader reader = StdoutReader::stays;
    // For leaves_after_first_write: the length of the program's first write to standard output.
    // The pipe is filled up to that much room, so that the first write fits and the next one
    // finds the reader gone, however fast the program is.
    std::size_t first_write = 0;
    std::string cwd;  // empty: the current one
    int timeout_seconds = 60;
};

// Runs `program` with `args` under `conditions`, as a Process. Standard input is /dev/null (unless
// closed); the program starts with the default action for every signal and no core files; DISPLAY
// and WAYLAND_DISPLAY are removed. `out` holds what the reader read (nothing for a reader that is
// gone or leaves). Throws when it cannot be started.
ProcessResult run_under(const std::string& program, const std::vector<std::string>& args,
                        const Conditions& conditions);

// The size of the largest temporary being written beside `output` (a hidden file in the same
// folder whose name starts with "." and the output's name), or -1 when there is none.
long long temporary_size(const std::string& output);

// The same, counting also the files without a name that process `writer` has open in the
// output's folder (a temporary made with O_TMPFILE).
long long temporary_size(const std::string& output, pid_t writer);

// The names in `folder`, sorted ("." and ".." left out).
std::vector<std::string> names_in(const std::string& folder);

}  // namespace test_support
