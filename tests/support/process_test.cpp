// The one way the tests start processes: what the child gets (descriptors, environment, signal
// actions) and what comes back (streams, status, the end by a timeout or a signal).
#include "tests/support/process.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <string>

namespace {

using test_support::Process;
using test_support::ProcessResult;
using test_support::run_program;
using test_support::RunOptions;
using test_support::Stdio;

// The script goes to the shell as one argument of -c, so it needs no extra quoting. run_program
// throws when the shell can't be started, so a returned result comes from a script that ran.
ProcessResult shell(const std::string& script, const RunOptions& options = {}) {
    return run_program("/bin/sh", {"-c", script}, options);
}

TEST(RunProgram, FeedsStandardInputAndKeepsBothOutputsApart) {
    RunOptions o;
    o.stdin_data = std::string(1 << 20, 'x') + "end";  // more than a pipe holds
    // cat writes back while its input is still being fed, so input and output have to be served
    // together: with one after the other, cat would block on a full output pipe and this process
    // on a full input pipe.
    const ProcessResult r = shell("cat; echo oops >&2; exit 3", o);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, o.stdin_data);
    EXPECT_EQ(r.err, "oops\n");
}

TEST(RunProgram, EnvironmentHasNoDisplayAndTheGivenEntriesWin) {
    ::setenv("DISPLAY", ":99", 1);
    ::setenv("WAYLAND_DISPLAY", "wayland-9", 1);
    ::setenv("SPAWN_TEST_NAME", "inherited", 1);
    RunOptions o;
    o.env = {"SPAWN_TEST_NAME=given"};
    // The form ${NAME-none} gives "none" only for an unset variable. One that was merely emptied
    // would print nothing and fail the comparison.
    const ProcessResult r =
        shell("echo \"${DISPLAY-none} ${WAYLAND_DISPLAY-none} $SPAWN_TEST_NAME\"", o);
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("SPAWN_TEST_NAME");
    EXPECT_EQ(r.out, "none none given\n");
}

TEST(RunProgram, WorkingDirectory) {
    test_support::TempDir dir;
    RunOptions o;
    o.cwd = dir.path();
    // pwd -P resolves symbolic links, so the equality needs a temp path that has none.
    EXPECT_EQ(shell("pwd -P", o).out, dir.path() + "\n");
}

TEST(RunProgram, TimeoutKills) {
    RunOptions o;
    o.timeout_seconds = 1;
    // exec puts sleep in the shell's own process, so SIGKILL hits it directly. A separate sleep
    // could outlive the shell and keep the output pipes open. The status is 128 + 9 = 137.
    EXPECT_EQ(shell("exec sleep 30", o).status, 128 + SIGKILL);
}

TEST(RunProgram, ChosenStandardDescriptorsStartClosed) {
    RunOptions o;
    o.in = Stdio::closed();
    o.out = Stdio::closed();
    // The answers go to standard error because descriptor 1 is under test. Each >&2 lasts for its
    // echo alone, so descriptor 1 is closed again when the loop reaches it.
    const ProcessResult r = shell(
        "for fd in 0 1 2; do if [ -e /proc/$$/fd/$fd ]; then s=open; else s=closed; fi; "
        "echo $fd $s >&2; done",
        o);
    EXPECT_EQ(r.err, "0 closed\n1 closed\n2 open\n");
}

TEST(RunProgram, FileAndSharedOutputs) {
    test_support::TempDir dir;
    test_support::write_file(dir.file("in"), "from a file\n");
    RunOptions o;
    o.in = Stdio::file(dir.file("in"));
    o.out = Stdio::file(dir.file("log"));
    // Sharing one open file means sharing its offset: cat writes 12 bytes and the echo continues
    // at byte 12. A second open of the log would start at 0 and overwrite them.
    o.err = Stdio::as_stdout();
    EXPECT_EQ(shell("cat; echo to stderr >&2", o).status, 0);
    EXPECT_EQ(test_support::read_file(dir.file("log")), "from a file\nto stderr\n");
}

// Whatever this process ignores or blocks, the child starts with the default actions: a shell
// started with SIGINT ignored could not even trap it.
TEST(Process, ChildGetsDefaultSignalActionsAndNoMask) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_int {};
    // Ignored signals and the blocked mask both survive fork and exec, so setting them here would
    // reach the child unless the start resets them.
    sigaction(SIGINT, &ignore, &old_int);
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    sigset_t old_mask;
    sigprocmask(SIG_BLOCK, &term, &old_mask);
    const ProcessResult by_int = shell("kill -INT $$; echo lived");
    const ProcessResult by_term = shell("kill -TERM $$; echo lived");
    sigprocmask(SIG_SETMASK, &old_mask, nullptr);
    sigaction(SIGINT, &old_int, nullptr);
    EXPECT_EQ(by_int.status, 128 + SIGINT) << by_int.out;
    EXPECT_EQ(by_term.status, 128 + SIGTERM) << by_term.out;
}

TEST(Process, RunningChildCanBeSignalledByItsPid) {
    RunOptions o;
    o.out = Stdio::file("/dev/null");
    Process p("/bin/sleep", {"30"}, o);
    // This has to stop the test on failure: pid_ begins as -1, and kill with -1 addresses every
    // process the user may signal.
    ASSERT_TRUE(p.started()) << p.start_error();
    EXPECT_GT(p.pid(), 0);
    EXPECT_TRUE(p.running());
    EXPECT_EQ(p.wait_exit(0.1), -1);
    ASSERT_EQ(::kill(p.pid(), SIGTERM), 0);
    // Waiting comes before end_signal(), which only returns a stored value that is 0 until the end
    // has been noticed. Here the status is 128 + 15 = 143.
    EXPECT_EQ(p.wait_exit(10), 128 + SIGTERM);
    EXPECT_EQ(p.end_signal(), SIGTERM);
    EXPECT_FALSE(p.running());
}

TEST(Process, MissingProgramDoesNotStart) {
    // The constructor reports a failed start through started() and start_error(), while
    // run_program turns the same failure into an exception.
    Process p("/nonexistent/program", {});
    EXPECT_FALSE(p.started());
    EXPECT_NE(p.start_error().find("No such file"), std::string::npos) << p.start_error();
    EXPECT_THROW(run_program("/nonexistent/program", {}), std::runtime_error);
}

}  // namespace
