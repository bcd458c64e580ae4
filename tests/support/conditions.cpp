/*
 * Starts a program with chosen standard descriptors closed, a file size limit or a reader that
 * goes away, and measures the temporaries that lie beside an output. run_under turns the
 * conditions into RunOptions for Process; only for a reader that goes away does it make the pipe
 * itself, since it must decide when the read end closes. Both temporary_size functions list
 * folders with names_in, and the second adds to the first what /proc shows of another process's
 * open files.
 */
#include "tests/support/conditions.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace test_support {

namespace {

void close_fd(int& fd) {
    if (fd >= 0) {
        close(fd);
        fd = -1;
    }
}

// The pipe for the program's standard output when this process plays a reader that goes away.
struct OutPipe {
    int read_end = -1;
    int write_end = -1;
    OutPipe() {
        int p[2];
        // Close-on-exec keeps the program from getting a read end of its own, which would leave
        // the pipe with a reader after this one is closed.
        if (pipe2(p, O_CLOEXEC) != 0) {
            throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
        }
        read_end = p[0];
        write_end = p[1];
    }
    ~OutPipe() {
        close_fd(read_end);
        close_fd(write_end);
    }
    OutPipe(const OutPipe&) = delete;
    OutPipe& operator=(const OutPipe&) = delete;
};

// Makes the pipe hold one page and fills it up to `first_write` bytes of room; the filler's size.
std::size_t leave_room(int write_end, std::size_t first_write) {
    const long page = sysconf(_SC_PAGESIZE);
    // The kernel may round the size up, so its answer is compared. With a page of 4096 and a first
    // write of 100, the filler is 3996 bytes: the first write just fits and the next one has to
    // wait until the read end closes.
    if (fcntl(write_end, F_SETPIPE_SZ, static_cast<int>(page)) != page || first_write == 0 ||
        first_write > static_cast<std::size_t>(page)) {
        throw std::runtime_error("cannot size the pipe for the first write");
    }
    const std::string filler(static_cast<std::size_t>(page) - first_write, '.');
    if (write(write_end, filler.data(), filler.size()) != static_cast<ssize_t>(filler.size())) {
        throw std::runtime_error("cannot fill the pipe");
    }
    return filler.size();
}

}  // namespace

ProcessResult run_under(const std::string& program, const std::vector<std::string>& args,
                        const Conditions& c) {
    const auto closed = [&](int fd) {
        return std::find(c.closed.begin(), c.closed.end(), fd) != c.closed.end();
    };
    RunOptions o;
    o.in = closed(0) ? Stdio::closed() : Stdio::file("/dev/null");
    o.err = closed(2) ? Stdio::closed() : Stdio::pipe();
    o.cwd = c.cwd;
    o.timeout_seconds = c.timeout_seconds;
    o.file_size_limit = c.file_size_limit;
    o.core_files = false;
    if (closed(1) || c.reader == StdoutReader::stays) {
        o.out = closed(1) ? Stdio::closed() : Stdio::pipe();
        return run_program(program, args, o);
    }

    OutPipe out;
    std::size_t filler = 0;
    if (c.reader == StdoutReader::gone_at_start) {
        // The read end goes before the start, so even the first write finds no reader.
        close_fd(out.read_end);
    } else {
        // The read end has to be open while the filler goes in; without a reader that write would
        // fail too.
        filler = leave_room(out.write_end, c.first_write);
    }
    o.out = Stdio::inherit();
    o.fds.emplace_back(out.write_end, 1);
    Process p(program, args, o);
    close_fd(out.write_end);
    if (!p.started()) {
        throw std::runtime_error(p.start_error());
    }
    // The first write has landed once more than the filler is queued (whole: it is no longer
    // than PIPE_BUF). Nothing is read, so the pipe stays full until it has no reader at all.
    return p.finish([&] {
        int queued = 0;
        if (out.read_end >= 0 && ioctl(out.read_end, FIONREAD, &queued) == 0 &&
            static_cast<std::size_t>(queued) > filler) {
            close_fd(out.read_end);
        }
    });
}

// For "out/a.png" this looks in "out" for names that start with ".a.png.". An empty temporary
// gives 0, not -1. One that is renamed or removed between the listing and the lstat is passed
// over.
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

long long temporary_size(const std::string& output, pid_t writer) {
    long long largest = temporary_size(output);
    const std::string::size_type slash = output.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash);
    char real[PATH_MAX];
    // The links in /proc hold resolved absolute paths, so the folder is resolved before the
    // comparison.
    if (realpath(folder.empty() ? "/" : folder.c_str(), real) == nullptr) {
        return largest;
    }
    // What the kernel shows for a file of that folder with no name.
    const std::string prefix = std::string(real) + (std::strcmp(real, "/") == 0 ? "#" : "/#");
    const std::string suffix = " (deleted)";
    const std::string fds = "/proc/" + std::to_string(writer) + "/fd";
    for (const std::string& fd : names_in(fds)) {
        char link[PATH_MAX];
        const ssize_t n = readlink((fds + "/" + fd).c_str(), link, sizeof link - 1);
        if (n <= 0) {
            continue;
        }
        const std::string target(link, static_cast<std::size_t>(n));
        struct stat st {};
        // A match looks like "/tmp/x/#123 (deleted)"; the length test keeps prefix and suffix from
        // overlapping. stat follows the link to the open file, where lstat would describe the link
        // itself.
        if (target.size() > prefix.size() + suffix.size() &&
            target.compare(0, prefix.size(), prefix) == 0 &&
            target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            stat((fds + "/" + fd).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            largest = std::max(largest, static_cast<long long>(st.st_size));
        }
    }
    return largest;
}

// A folder that cannot be opened gives an empty list. Hidden names stay in, which temporary_size
// needs.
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
