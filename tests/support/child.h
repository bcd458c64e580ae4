// Code of a test program run in a child process of its own, for what must not happen in the test
// process itself: a fatal signal, descriptors moved about, the powers of another user. Programs
// run as processes go through Process (process.h).
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace test_support {

// A user other than root, for tests run as root: "nobody", or one made with useradd when there
// is none. `available` is false when the tests do not run as root or no such user can be had.
struct OtherUser {
    bool available = false;
    uid_t uid = 0;
    gid_t gid = 0;
};
const OtherUser& other_user();

struct ChildOptions {
    const OtherUser* as = nullptr;  // run as this user (its group, with `groups` beside it)
    std::vector<gid_t> groups;      // the supplementary groups when `as` is given
};

// Runs `body` in a forked child with the default action for every signal and no core files;
// its return value is the exit status. Gives the exit status, 128 + the signal that ended the
// child, or -1 when it could not be started (or could not become the user asked for: 99).
int run_in_child(const std::function<int()>& body, const ChildOptions& options = {});

// Another user watching a folder (inotify) and opening for reading every file that gets a name
// in it, as fast as it can, until stop(): how many of those opens succeeded.
class FolderSpy {
  public:
    FolderSpy(const std::string& folder, const OtherUser& user);
    ~FolderSpy();
    FolderSpy(const FolderSpy&) = delete;
    FolderSpy& operator=(const FolderSpy&) = delete;
    bool watching() const { return pid_ > 0; }
    // Ends the watch: the number of names it could open (at most 250), or -1 on a failure.
    int stop();

  private:
    pid_t pid_ = -1;
    int stop_fd_ = -1;
};

}  // namespace test_support
