// The whole-or-nothing output: what is at the path after a commit, a discard, a failed write or a
// signal, for new files, existing files, symlinks and outputs that are not regular files.
#include "platform/os/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/conditions.h"
#include "tests/support/process.h"

namespace {

using platform::OutputFile;
using test_support::file_exists;
using test_support::names_in;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

mode_t mode_of(const std::string& path) {
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

void put(OutputFile& out, const std::string& bytes) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), out.stream()), bytes.size());
}

TEST(OutputFile, NewFileAppearsOnlyOnCommitWithTheUmasksMode) {
    TempDir dir;
    const std::string path = dir.file("out.bin");
    const mode_t old_mask = umask(022);
    OutputFile out;
    ASSERT_TRUE(out.open(path.c_str()));
    umask(old_mask);
    EXPECT_TRUE(out.regular());
    EXPECT_FALSE(out.in_place());
    put(out, "hello");
    EXPECT_FALSE(file_exists(path));  // still the temporary
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(read_file(path), "hello");
    EXPECT_EQ(mode_of(path), 0644U);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out.bin"});
}

TEST(OutputFile, ExistingFileKeepsContentsUntilCommitAndKeepsItsMode) {
    TempDir dir;
    const std::string path = dir.file("out.bin");
    write_file(path, "old contents");
    chmod(path.c_str(), 0640);
    OutputFile out;
    ASSERT_TRUE(out.open(path.c_str()));
    put(out, "new");
    EXPECT_EQ(read_file(path), "old contents");
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(mode_of(path), 0640U);
}

TEST(OutputFile, DiscardAndDestructorLeaveThePathAsItWas) {
    TempDir dir;
    const std::string existing = dir.file("existing");
    write_file(existing, "keep me");
    {
        OutputFile out;
        ASSERT_TRUE(out.open(existing.c_str()));
        put(out, "partial");
        out.discard();
    }
    {
        OutputFile out;
        ASSERT_TRUE(out.open(dir.file("fresh").c_str()));
        put(out, "partial");
    }  // no commit
    EXPECT_EQ(read_file(existing), "keep me");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"existing"});
}

TEST(OutputFile, SymlinkStaysALinkAndItsTargetIsReplaced) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.file("real").c_str(), 0755), 0);
    const std::string target = dir.file("real/data");
    write_file(target, "old");
    ASSERT_EQ(symlink("real/data", dir.file("link").c_str()), 0);
    OutputFile out;
    ASSERT_TRUE(out.open(dir.file("link").c_str()));
    put(out, "new");
    ASSERT_TRUE(out.commit());
    struct stat st {};
    ASSERT_EQ(lstat(dir.file("link").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(names_in(dir.file("real")), std::vector<std::string>{"data"});
}

TEST(OutputFile, DanglingSymlinkGetsItsFile) {
    TempDir dir;
    ASSERT_EQ(symlink("made", dir.file("link").c_str()), 0);
    OutputFile out;
    ASSERT_TRUE(out.open(dir.file("link").c_str()));
    put(out, "x");
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(read_file(dir.file("made")), "x");
}

TEST(OutputFile, LoopOfLinksIsRefused) {
    TempDir dir;
    ASSERT_EQ(symlink("b", dir.file("a").c_str()), 0);
    ASSERT_EQ(symlink("a", dir.file("b").c_str()), 0);
    OutputFile out;
    EXPECT_FALSE(out.open(dir.file("a").c_str()));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "b"}));
}

TEST(OutputFile, MissingFolderFailsWithItsReason) {
    TempDir dir;
    OutputFile out;
    EXPECT_FALSE(out.open(dir.file("no/such/out").c_str()));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(OutputFile, DeviceIsWrittenDirectly) {
    OutputFile out;
    ASSERT_TRUE(out.open("/dev/null"));
    EXPECT_TRUE(out.in_place());
    EXPECT_FALSE(out.regular());
    put(out, "gone");
    EXPECT_TRUE(out.commit());
    struct stat st {};
    ASSERT_EQ(stat("/dev/null", &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(OutputFile, FailedWriteIsReportedAndLeavesNothing) {
    // /dev/full fails every flush; a regular file behind a full write cannot be had without a
    // full file system, so the device stands in for the error path of commit().
    OutputFile out;
    ASSERT_TRUE(out.open("/dev/full"));
    const std::string bytes(100000, 'x');
    std::fwrite(bytes.data(), 1, bytes.size(), out.stream());
    EXPECT_FALSE(out.commit());
    EXPECT_EQ(errno, ENOSPC);
}

// Runs `body` in a child process without the powers of root (as "nobody" when the tests run as
// root, where permission bits would not stop anything); its exit status, or -1.
int unprivileged(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) {
            _exit(99);
        }
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A folder the unprivileged child can enter but not write to, holding a file it may write.
struct ReadOnlyFolder {
    TempDir dir;
    std::string folder = dir.file("ro");
    std::string file = folder + "/data";
    ReadOnlyFolder() {
        chmod(dir.path().c_str(), 0755);
        mkdir(folder.c_str(), 0755);
        write_file(file, "old contents");
        chmod(file.c_str(), 0666);
        if (geteuid() != 0) {
            chmod(folder.c_str(), 0555);
        }
    }
    ~ReadOnlyFolder() { chmod(folder.c_str(), 0755); }
};

TEST(OutputFile, ReadOnlyFileStaysRefused) {
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    const std::string path = dir.file("ro");
    write_file(path, "mine");
    chmod(path.c_str(), 0444);
    EXPECT_EQ(unprivileged([&] {
                  OutputFile out;
                  return !out.open(path.c_str()) && errno == EACCES ? 0 : 1;
              }),
              0);
    EXPECT_EQ(read_file(path), "mine");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"ro"});
}

// No temporary can be made beside the file: it is written where it is, as a plain open would.
TEST(OutputFile, WritableFileInAReadOnlyFolderIsWrittenInPlace) {
    ReadOnlyFolder ro;
    EXPECT_EQ(unprivileged([&] {
                  OutputFile out;
                  if (!out.open(ro.file.c_str()) || !out.in_place() || !out.regular()) {
                      return 1;
                  }
                  std::fputs("new", out.stream());
                  return out.commit() ? 0 : 2;
              }),
              0);
    EXPECT_EQ(read_file(ro.file), "new");
    EXPECT_EQ(names_in(ro.folder), std::vector<std::string>{"data"});
}

// A program that prints after its output is written: finish() first, so that a failure to print
// (here SIGPIPE, the reader of its messages gone) still leaves the path as it was.
TEST(OutputFile, FinishedButNotCommittedLeavesThePathAsItWas) {
    TempDir dir;
    const std::string path = dir.file("out");
    write_file(path, "before");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);  // nobody reads
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        signal(SIGPIPE, SIG_DFL);
        OutputFile out;
        if (!out.open(path.c_str())) {
            _exit(2);
        }
        std::fputs("complete", out.stream());
        if (!out.finish() || out.stream() != nullptr) {
            _exit(3);
        }
        const ssize_t ignored = write(fds[1], "report\n", 7);
        (void)ignored;
        out.commit();
        _exit(4);
    }
    close(fds[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGPIPE);
    EXPECT_EQ(read_file(path), "before");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});
}

TEST(OutputFile, DiscardAfterFinishKeepsTheOldFile) {
    TempDir dir;
    const std::string path = dir.file("out");
    write_file(path, "before");
    OutputFile out;
    ASSERT_TRUE(out.open(path.c_str()));
    put(out, "after");
    ASSERT_TRUE(out.finish());
    EXPECT_TRUE(out.finish()) << "a second finish() changes nothing";
    EXPECT_EQ(read_file(path), "before");
    out.discard();
    EXPECT_EQ(read_file(path), "before");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});
    EXPECT_FALSE(out.commit());
}

// /dev/stdout and /proc/self/fd/N name what the descriptor holds: a pipe is written directly, a
// file (the shell's "> file") is replaced whole like any other.
TEST(OutputFile, StandardOutputByNameReachesWhatItHolds) {
    TempDir dir;
    const std::string file = dir.file("redirected");
    write_file(file, "old");
    for (const bool to_pipe : {true, false}) {
        SCOPED_TRACE(to_pipe ? "pipe" : "file");
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::fflush(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            const int target = to_pipe ? fds[1] : ::open(file.c_str(), O_WRONLY);
            dup2(target, 1);
            OutputFile out;
            if (!out.open("/dev/stdout")) {
                _exit(2);
            }
            std::fputs("through stdout", out.stream());
            _exit(out.commit() && out.in_place() == to_pipe ? 0 : 3);
        }
        close(fds[1]);
        std::string got;
        char buf[256];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
            got.append(buf, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(to_pipe ? got : read_file(file), "through stdout");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"redirected"});
}

TEST(OutputFile, SignalDuringTheWriteRemovesTheTemporary) {
    TempDir dir;
    const std::string path = dir.file("out");
    write_file(path, "before");
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        rlimit none{0, 0};
        setrlimit(RLIMIT_CORE, &none);
        signal(SIGTERM, SIG_DFL);
        OutputFile out;
        if (!out.open(path.c_str())) {
            _exit(2);
        }
        std::fputs("half", out.stream());
        std::fflush(out.stream());
        raise(SIGTERM);
        _exit(3);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_EQ(read_file(path), "before");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});
}

TEST(StandardDescriptors, ClosedOnesAreReopenedOnDevNull) {
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(0);
        close(1);
        platform::ensure_standard_descriptors();
        const int next = open("/dev/null", O_RDONLY);
        struct stat st {};
        const bool ok = fcntl(0, F_GETFD) != -1 && fcntl(1, F_GETFD) != -1 && next > 2 &&
                        fstat(1, &st) == 0 && S_ISCHR(st.st_mode);
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
