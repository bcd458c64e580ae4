// The whole-or-nothing output: what is at the path after a commit, a discard, a failed write or a
// signal, for new files, existing files, symlinks and outputs that are not regular files.
#include "platform/os/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/child.h"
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

// Runs `body` in a child process without the powers of root (as another user when the tests run
// as root, where permission bits would not stop anything); its exit status.
int unprivileged(const std::function<int()>& body) {
    test_support::ChildOptions options;
    if (geteuid() == 0) {
        if (!test_support::other_user().available) {
            return 98;
        }
        options.as = &test_support::other_user();
    }
    return test_support::run_in_child(body, options);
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
    const int status = test_support::run_in_child([&] {
        OutputFile out;
        if (!out.open(path.c_str())) {
            return 2;
        }
        std::fputs("complete", out.stream());
        if (!out.finish() || out.stream() != nullptr) {
            return 3;
        }
        const ssize_t ignored = write(fds[1], "report\n", 7);
        (void)ignored;
        out.commit();
        return 4;
    });
    close(fds[1]);
    EXPECT_EQ(status, 128 + SIGPIPE);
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
        // Small enough for the pipe to hold it all until the child has ended.
        const int status = test_support::run_in_child([&] {
            const int target = to_pipe ? fds[1] : ::open(file.c_str(), O_WRONLY);
            dup2(target, 1);
            OutputFile out;
            if (!out.open("/dev/stdout")) {
                return 2;
            }
            std::fputs("through stdout", out.stream());
            return out.commit() && out.in_place() == to_pipe ? 0 : 3;
        });
        close(fds[1]);
        std::string got;
        char buf[256];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
            got.append(buf, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(to_pipe ? got : read_file(file), "through stdout");
    }
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"redirected"});
}

TEST(OutputFile, SignalDuringTheWriteRemovesTheTemporary) {
    TempDir dir;
    const std::string path = dir.file("out");
    write_file(path, "before");
    const int status = test_support::run_in_child([&] {
        OutputFile out;
        if (!out.open(path.c_str())) {
            return 2;
        }
        std::fputs("half", out.stream());
        std::fflush(out.stream());
        raise(SIGTERM);
        return 3;
    });
    EXPECT_EQ(status, 128 + SIGTERM);
    EXPECT_EQ(read_file(path), "before");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"out"});
}

TEST(StandardDescriptors, ClosedOnesAreReopenedOnDevNull) {
    EXPECT_EQ(test_support::run_in_child([] {
                  close(0);
                  close(1);
                  platform::ensure_standard_descriptors();
                  const int next = open("/dev/null", O_RDONLY);
                  struct stat st {};
                  const bool ok = fcntl(0, F_GETFD) != -1 && fcntl(1, F_GETFD) != -1 && next > 2 &&
                                  fstat(1, &st) == 0 && S_ISCHR(st.st_mode);
                  return ok ? 0 : 1;
              }),
              0);
}

// ---------------------------------------------------------------------------------------------
// The temporary: nameless while written where the file system allows it, private from its first
// moment, named relative to its folder.

// Both ways a temporary is made: nameless, and named from the start (as on a file system
// without nameless files).
class TemporaryKind : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { OutputFile::allow_nameless(GetParam()); }
    void TearDown() override { OutputFile::allow_nameless(true); }
};

std::string kind_name(const ::testing::TestParamInfo<bool>& p) {
    return p.param ? "Nameless" : "Named";
}

TEST_P(TemporaryKind, ReplacingAPrivateFileMakesNothingOthersCanRead) {
    TempDir dir;
    const std::string path = dir.file("secret");
    write_file(path, "old secret");
    chmod(path.c_str(), 0600);
    const mode_t old_mask = umask(0);  // the mode must not rest on the umask
    OutputFile out;
    const bool opened = out.open(path.c_str());
    umask(old_mask);
    ASSERT_TRUE(opened);
    put(out, "new secret");
    ASSERT_TRUE(out.finish());
    for (const std::string& name : names_in(dir.path())) {
        SCOPED_TRACE(name);
        EXPECT_EQ(mode_of(dir.file(name)) & 077, 0U);
        if (GetParam()) {
            EXPECT_EQ(name, "secret") << "a nameless temporary got a name before the commit";
        }
    }
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(read_file(path), "new secret");
    EXPECT_EQ(mode_of(path), 0600U);
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"secret"});
}

// Another user watches the folder and opens every name that appears in it, while a private file
// is replaced again and again: none of those opens may succeed.
TEST_P(TemporaryKind, AnotherUserWatchingTheFolderNeverOpensTheTemporary) {
    const test_support::OtherUser& spy_user = test_support::other_user();
    if (!spy_user.available) {
        GTEST_SKIP() << "needs root and a second user";
    }
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string path = dir.file("secret");
    write_file(path, "old");
    chmod(path.c_str(), 0600);
    test_support::FolderSpy spy(dir.path(), spy_user);
    ASSERT_TRUE(spy.watching());
    const std::string contents(100000, 's');
    for (int round = 0; round < 60; ++round) {
        OutputFile out;
        ASSERT_TRUE(out.open(path.c_str()));
        put(out, contents);
        ASSERT_TRUE(out.commit());
    }
    EXPECT_EQ(spy.stop(), 0) << "the other user opened what it may not read";
    EXPECT_EQ(mode_of(path), 0600U);
}

TEST_P(TemporaryKind, NewFileLeavesNoOtherNameWhileWritten) {
    TempDir dir;
    const std::string path = dir.file("fresh");
    OutputFile out;
    ASSERT_TRUE(out.open(path.c_str()));
    put(out, "data");
    ASSERT_TRUE(out.finish());
    const std::vector<std::string> during = names_in(dir.path());
    if (GetParam()) {
        EXPECT_TRUE(during.empty());
    } else {
        ASSERT_EQ(during.size(), 1U);
        EXPECT_EQ(during[0].rfind(".fresh.", 0), 0U) << during[0];
    }
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(read_file(path), "data");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"fresh"});
}

// A path of 4095 characters, the longest there is, through nested folders; new and replaced.
TEST_P(TemporaryKind, LongestPathIsWritten) {
    TempDir dir;
    std::string folder = dir.path();
    const std::string part(200, 'f');
    while (folder.size() + 1 + part.size() + 1 + 50 < 4095) {
        folder += "/" + part;
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0) << folder.size();
    }
    const std::string path = folder + "/" + std::string(4095 - folder.size() - 1, 'n');
    ASSERT_EQ(path.size(), 4095U);
    for (const char* contents : {"first", "second"}) {
        OutputFile out;
        ASSERT_TRUE(out.open(path.c_str())) << std::strerror(errno);
        put(out, contents);
        ASSERT_TRUE(out.commit()) << std::strerror(errno);
        EXPECT_EQ(read_file(path), contents);
        EXPECT_EQ(names_in(folder).size(), 1U);
    }
}

INSTANTIATE_TEST_SUITE_P(Both, TemporaryKind, ::testing::Bool(), kind_name);

// ---------------------------------------------------------------------------------------------
// What a replaced file carried, it keeps; a replaced file is a new file.

// An access ACL as the kernel stores it: the owner rw, user `uid` r, the group r, mask r, others
// nothing.
std::string acl_bytes(uid_t uid) {
    std::string acl;
    const auto u16 = [&](unsigned v) {
        acl += static_cast<char>(v & 0xFF);
        acl += static_cast<char>(v >> 8);
    };
    const auto u32 = [&](unsigned v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    u32(2);  // version
    const unsigned entries[][3] = {{0x01, 6, 0xFFFFFFFFU},
                                   {0x02, 4, uid},
                                   {0x04, 4, 0xFFFFFFFFU},
                                   {0x10, 4, 0xFFFFFFFFU},
                                   {0x20, 0, 0xFFFFFFFFU}};
    for (const auto& e : entries) {
        u16(e[0]);
        u16(e[1]);
        u32(e[2]);
    }
    return acl;
}

std::string attribute(const std::string& path, const char* name) {
    char value[1024];
    const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string("(none)") : std::string(value, static_cast<std::size_t>(n));
}

TEST(OutputFile, ReplacedFileKeepsItsAttributesAndAcl) {
    TempDir dir;
    const std::string path = dir.file("tagged");
    write_file(path, "old");
    if (setxattr(path.c_str(), "user.origin", "camera 7", 8, 0) != 0) {
        GTEST_SKIP() << "no user attributes here: " << std::strerror(errno);
    }
    const std::string acl = acl_bytes(65534);
    const bool with_acl =
        setxattr(path.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
    const mode_t mode = mode_of(path);
    OutputFile out;
    ASSERT_TRUE(out.open(path.c_str()));
    put(out, "new");
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(attribute(path, "user.origin"), "camera 7");
    if (with_acl) {
        EXPECT_EQ(attribute(path, "system.posix_acl_access"), acl);
    }
    EXPECT_EQ(mode_of(path), mode);
}

// A user who may not give the file its owner back still gives it its group.
TEST(OutputFile, ReplacedFileKeepsItsGroupWhereTheOwnerCannotBeKept) {
    const test_support::OtherUser& user = test_support::other_user();
    if (!user.available) {
        GTEST_SKIP() << "needs root and a second user";
    }
    constexpr gid_t SHARED = 4242;  // a group of the user's besides its own
    TempDir dir;
    chmod(dir.path().c_str(), 0777);
    const std::string path = dir.file("shared");
    write_file(path, "old");
    ASSERT_EQ(chown(path.c_str(), 0, SHARED), 0);
    ASSERT_EQ(chmod(path.c_str(), 0664), 0);
    test_support::ChildOptions as_user;
    as_user.as = &user;
    as_user.groups = {SHARED};
    EXPECT_EQ(test_support::run_in_child(
                  [&] {
                      OutputFile out;
                      if (!out.open(path.c_str())) {
                          return 2;
                      }
                      std::fputs("new", out.stream());
                      return out.commit() ? 0 : 3;
                  },
                  as_user),
              0);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(st.st_uid, user.uid);
    EXPECT_EQ(st.st_gid, SHARED);
    EXPECT_EQ(st.st_mode & 07777, 0664U);
}

TEST(OutputFile, OtherHardLinksKeepTheOldContents) {
    TempDir dir;
    const std::string path = dir.file("one");
    write_file(path, "old");
    ASSERT_EQ(link(path.c_str(), dir.file("two").c_str()), 0);
    OutputFile out;
    ASSERT_TRUE(out.open(path.c_str()));
    put(out, "new");
    ASSERT_TRUE(out.commit());
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(read_file(dir.file("two")), "old");
}

// ---------------------------------------------------------------------------------------------
// A file that may be written but not replaced by a rename is written in place.

TEST(OutputFile, AnotherUsersFileInAStickyFolderIsWrittenInPlace) {
    const test_support::OtherUser& user = test_support::other_user();
    if (!user.available) {
        GTEST_SKIP() << "needs root and a second user";
    }
    TempDir dir;
    const std::string sticky = dir.file("sticky");
    ASSERT_EQ(mkdir(sticky.c_str(), 0755), 0);
    chmod(dir.path().c_str(), 0755);
    chmod(sticky.c_str(), 01777);
    const std::string path = sticky + "/theirs";
    write_file(path, "the old contents, longer than the new ones");
    chmod(path.c_str(), 0666);
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    test_support::ChildOptions as_user;
    as_user.as = &user;
    EXPECT_EQ(test_support::run_in_child(
                  [&] {
                      OutputFile out;
                      if (!out.open(path.c_str()) || out.in_place()) {
                          return 2;
                      }
                      std::fputs("new", out.stream());
                      return out.commit() ? 0 : 3;
                  },
                  as_user),
              0);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(read_file(path), "new");
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 0U);
    EXPECT_EQ(names_in(sticky), std::vector<std::string>{"theirs"});
}

// A file mounted on its own, as containers are given single files: from the same file system
// (the kernel copies), and from another one (copied through a buffer).
TEST(OutputFile, BindMountedFileIsWrittenInPlace) {
    for (const bool other_file_system : {false, true}) {
        SCOPED_TRACE(other_file_system ? "from tmpfs" : "from the same file system");
        TempDir dir;
        const std::string elsewhere = dir.file("elsewhere");
        ASSERT_EQ(mkdir(elsewhere.c_str(), 0755), 0);
        if (other_file_system && mount("tmpfs", elsewhere.c_str(), "tmpfs", 0, "size=16m") != 0) {
            GTEST_SKIP() << "cannot mount here: " << std::strerror(errno);
        }
        const std::string source = elsewhere + "/source";
        const std::string path = dir.file("mounted");
        write_file(source, "old contents");
        write_file(path, "under the mount");
        if (mount(source.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            umount2(elsewhere.c_str(), MNT_DETACH);
            GTEST_SKIP() << "cannot bind-mount here: " << std::strerror(errno);
        }
        // Larger than one round of the buffer.
        std::string contents(300000, '\0');
        for (std::size_t i = 0; i < contents.size(); ++i) {
            contents[i] = static_cast<char>(i * 7 % 251);
        }
        OutputFile out;
        const bool opened = out.open(path.c_str());
        if (opened) {
            put(out, contents);
        }
        const bool committed = opened && out.commit();
        const std::string seen = read_file(path);
        umount2(path.c_str(), MNT_DETACH);
        const std::string under = read_file(source);
        const std::vector<std::string> left = names_in(dir.path());
        umount2(elsewhere.c_str(), MNT_DETACH);
        EXPECT_TRUE(committed) << std::strerror(errno);
        EXPECT_TRUE(seen == contents) << seen.size() << " bytes";
        EXPECT_TRUE(under == contents) << under.size() << " bytes";
        EXPECT_EQ(left, (std::vector<std::string>{"elsewhere", "mounted"}));
    }
}

// ---------------------------------------------------------------------------------------------
// Several outputs committed together: all of them, or none.

TEST(OutputFile, CommittedTogetherAllTakeTheirPlace) {
    TempDir dir;
    write_file(dir.file("a"), "old a");
    chmod(dir.file("a").c_str(), 0640);
    OutputFile outs[3];
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(outs[i].open(dir.file(names[i]).c_str()));
        put(outs[i], std::string("new ") + names[i]);
    }
    ASSERT_TRUE(OutputFile::commit_all(outs, 3));
    for (const char* name : names) {
        EXPECT_EQ(read_file(dir.file(name)), std::string("new ") + name);
    }
    EXPECT_EQ(mode_of(dir.file("a")), 0640U);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "b", "c"}));
}

// One of them cannot be put in place (a folder came there while they were written): the ones
// already placed are taken back, new and replaced alike.
TEST(OutputFile, CommittedTogetherNoneStaysWhenOneCannotBePlaced) {
    TempDir dir;
    write_file(dir.file("a"), "old a");
    write_file(dir.file("c"), "old c");
    OutputFile outs[3];
    const char* names[] = {"a", "b", "c"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(outs[i].open(dir.file(names[i]).c_str()));
        put(outs[i], std::string("new ") + names[i]);
    }
    ASSERT_EQ(unlink(dir.file("c").c_str()), 0);
    ASSERT_EQ(mkdir(dir.file("c").c_str(), 0755), 0);
    write_file(dir.file("c/inside"), "x");
    int failed = -1;
    EXPECT_FALSE(OutputFile::commit_all(outs, 3, &failed));
    EXPECT_EQ(failed, 2);
    EXPECT_EQ(read_file(dir.file("a")), "old a");
    EXPECT_FALSE(file_exists(dir.file("b")));
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(names_in(dir.file("c")), std::vector<std::string>{"inside"});
}

}  // namespace
