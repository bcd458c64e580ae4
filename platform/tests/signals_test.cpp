// The fatal-signal handlers, in child processes that are ended by the signal: which of the outputs
// being written are gone afterwards, in what order the cleanups ran, and how the child ended.
#include "platform/os/signals.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/os/output_file.h"
#include "tests/support/child.h"
#include "tests/support/process.h"

namespace {

using test_support::file_exists;
using test_support::TempDir;
using test_support::write_file;

// Runs `body` in a child process (no core files, default signal actions); the signal that ended
// it, or -(exit status).
int in_child(const std::function<void()>& body) {
    const int end = test_support::run_in_child([&] {
        body();
        return 0;
    });
    return end > 128 ? end - 128 : -end;
}

// Under AddressSanitizer the sanitizer handles the signals of memory faults itself, and the
// handlers here leave a signal that is handled elsewhere alone.
bool owned_by_sanitizer(int sig) {
#if defined(__SANITIZE_ADDRESS__)
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return sig == SIGSEGV || sig == SIGBUS || sig == SIGFPE;
#else
    (void)sig;
    return false;
#endif
#else
    (void)sig;
    return false;
#endif
}

// An output registered with the handlers while it is written, as platform::OutputFile does it.
class Watched {
  public:
    explicit Watched(const std::string& path)
        : slot_(platform::signals::watch_output(path.c_str())) {}
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
    ~Watched() { done(); }
    // Complete: a signal no longer removes it.
    void done() {
        platform::signals::forget_output(slot_);
        slot_ = -1;
    }

  private:
    int slot_;
};

class FatalSignal : public ::testing::TestWithParam<int> {};

TEST_P(FatalSignal, RemovesTheOutputsBeingWrittenAndEndsByTheSignal) {
    TempDir dir;
    const std::string writing = dir.file("writing");
    const std::string other = dir.file("other");
    const std::string done = dir.file("done");
    const int sig = GetParam();
    if (owned_by_sanitizer(sig)) {
        GTEST_SKIP() << "the sanitizer handles " << sigabbrev_np(sig);
    }
    EXPECT_EQ(in_child([&] {
                  write_file(writing, "part");
                  write_file(other, "part");
                  write_file(done, "all");
                  Watched a(writing);
                  Watched b(other);
                  Watched c(done);
                  c.done();
                  raise(sig);
                  _exit(3);
              }),
              sig);
    EXPECT_FALSE(file_exists(writing));
    EXPECT_FALSE(file_exists(other));
    EXPECT_TRUE(file_exists(done)) << "a kept output was removed";
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignal,
                         ::testing::ValuesIn(platform::signals::FATAL_SIGNALS),
                         [](const ::testing::TestParamInfo<int>& p) {
                             return std::string(sigabbrev_np(p.param));
                         });

// The cleanups write to this pipe; each writes its letter, and '+' when the output was already
// gone at that moment.
int g_report_fd = -1;
const char* g_output = nullptr;

void report(char letter) {
    struct stat st {};
    char text[2] = {letter, lstat(g_output, &st) != 0 ? '+' : '-'};
    ssize_t ignored = write(g_report_fd, text, sizeof text);
    (void)ignored;
}
void cleanup_a() {
    report('a');
}
void cleanup_b() {
    report('b');
}
void cleanup_c() {
    report('c');
}

TEST(Signals, CleanupsRunInTheOrderAddedAfterTheOutputsAreGone) {
    TempDir dir;
    const std::string out = dir.file("out");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(in_child([&] {
                  close(fds[0]);
                  g_report_fd = fds[1];
                  g_output = out.c_str();
                  write_file(out, "part");
                  Watched guard(out);
                  namespace s = platform::signals;
                  s::add_cleanup(cleanup_a);
                  s::add_cleanup(cleanup_b);
                  s::add_cleanup(cleanup_a);  // once only
                  s::add_cleanup(cleanup_c);
                  s::remove_cleanup(cleanup_a);
                  s::add_cleanup(cleanup_a);
                  raise(SIGTERM);
              }),
              SIGTERM);
    close(fds[1]);
    std::string got;
    char buf[64];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        got.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    EXPECT_EQ(got, "b+c+a+");
}

TEST(Signals, OnlyARegularFileIsRemoved) {
    TempDir dir;
    const std::string fifo = dir.file("fifo");
    const std::string folder = dir.file("folder");
    const std::string link = dir.file("link");
    const std::string target = dir.file("target");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    write_file(target, "keep me");
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    EXPECT_EQ(in_child([&] {
                  Watched a(fifo);
                  Watched b(folder);
                  Watched c(link);
                  raise(SIGINT);
              }),
              SIGINT);
    struct stat st {};
    EXPECT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(file_exists(target));
}

TEST(Signals, AnIgnoredSignalStaysIgnored) {
    TempDir dir;
    const std::string out = dir.file("out");
    EXPECT_EQ(in_child([&] {
                  signal(SIGHUP, SIG_IGN);  // as under nohup
                  write_file(out, "part");
                  Watched guard(out);
                  raise(SIGHUP);
                  if (!file_exists(out)) {
                      _exit(4);
                  }
                  raise(SIGTERM);  // the others still remove it
                  _exit(5);
              }),
              SIGTERM);
    EXPECT_FALSE(file_exists(out));
}

bool default_action(int sig) {
    struct sigaction now {};
    sigaction(sig, nullptr, &now);
    return (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_DFL;
}

TEST(Signals, HandlersArePutBackWhenNothingIsRegistered) {
    for (int sig : platform::signals::FATAL_SIGNALS) {
        ASSERT_TRUE(default_action(sig) || owned_by_sanitizer(sig)) << sigabbrev_np(sig);
    }
    TempDir dir;
    const std::string out = dir.file("out");
    {
        Watched guard(out);
        EXPECT_FALSE(default_action(SIGTERM));
        platform::signals::add_cleanup(cleanup_a);
        guard.done();
        EXPECT_FALSE(default_action(SIGTERM)) << "a cleanup is still registered";
        platform::signals::remove_cleanup(cleanup_a);
        EXPECT_TRUE(default_action(SIGTERM));
    }
    for (int sig : platform::signals::FATAL_SIGNALS) {
        EXPECT_TRUE(default_action(sig) || owned_by_sanitizer(sig)) << sigabbrev_np(sig);
    }
}

TEST(Signals, PathsThatDoNotFitAreRefused) {
    std::string long_path(platform::signals::MAX_PATH, 'x');
    EXPECT_EQ(platform::signals::watch_output(long_path.c_str()), -1);
    int slots[platform::signals::MAX_OUTPUTS];
    for (int& slot : slots) {
        slot = platform::signals::watch_output("/nonexistent/out");
        EXPECT_GE(slot, 0);
    }
    EXPECT_EQ(platform::signals::watch_output("/nonexistent/out"), -1);
    for (int slot : slots) {
        platform::signals::forget_output(slot);
    }
    EXPECT_TRUE(default_action(SIGINT));
}

// A program that must end at once another way (its display went away) does what a fatal
// signal does first: the outputs being written go, the complete ones stay, the cleanups run.
TEST(Signals, CleaningUpNowRemovesWhatIsBeingWrittenOnce) {
    TempDir dir;
    const std::string writing = dir.file("writing");
    const std::string complete = dir.file("complete");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_EQ(in_child([&] {
                  close(fds[0]);
                  g_report_fd = fds[1];
                  g_output = writing.c_str();
                  write_file(writing, "old");
                  platform::OutputFile done;
                  if (!done.open(complete.c_str()) || std::fputs("all", done.stream()) < 0 ||
                      !done.commit()) {
                      _exit(4);
                  }
                  platform::OutputFile part;
                  if (!part.open(writing.c_str()) || std::fputs("new", part.stream()) < 0 ||
                      std::fflush(part.stream()) != 0) {
                      _exit(5);
                  }
                  platform::signals::add_cleanup(cleanup_a);
                  const int first = platform::signals::clean_up_now();
                  const int second = platform::signals::clean_up_now();
                  // As the program would end: no destructors, no exit handlers.
                  _exit(first == 1 && second == 0 ? 0 : 6);
              }),
              0);
    close(fds[1]);
    std::string got;
    char buf[64];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) {
        got.append(buf, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    EXPECT_EQ(got, "a-") << "the cleanup ran other than once";
    EXPECT_EQ(test_support::read_file(writing), "old");
    EXPECT_EQ(test_support::read_file(complete), "all");
    DIR* d = opendir(dir.path().c_str());
    ASSERT_NE(d, nullptr);
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.push_back(e->d_name);
        }
    }
    closedir(d);
    EXPECT_EQ(names.size(), 2u) << "a temporary stayed";
}

volatile sig_atomic_t g_seen = 0;
void note_first(int) {
    g_seen = 1;
}
void note_second(int) {
    g_seen = 2;
}

// The one place that sets handlers remembers what each signal did before the first of them.
TEST(Signals, HandlersSetHereArePutBackAsTheyWere) {
    EXPECT_EQ(in_child([&] {
                  namespace s = platform::signals;
                  if (!s::install_handler(SIGUSR1, note_first, true)) {
                      _exit(4);
                  }
                  raise(SIGUSR1);
                  if (g_seen != 1 || s::install_handler(SIGUSR1, note_second, true)) {
                      _exit(5);  // only over the default action
                  }
                  s::install_handler(SIGUSR1, note_second, false);
                  raise(SIGUSR1);
                  if (g_seen != 2) {
                      _exit(6);
                  }
                  signal(SIGUSR2, SIG_IGN);
                  if (s::install_handler(SIGUSR2, note_first, true)) {
                      _exit(7);
                  }
                  s::restore_handler(SIGUSR2);  // nothing set here: stays ignored
                  raise(SIGUSR2);
                  s::restore_handler(SIGUSR1);
                  if (!default_action(SIGUSR1)) {
                      _exit(8);
                  }
                  raise(SIGUSR1);  // the default again: ends the child
                  _exit(9);
              }),
              SIGUSR1);
}

}  // namespace
