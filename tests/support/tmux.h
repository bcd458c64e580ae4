// A terminal for tests: a private tmux server (its socket in a temporary folder of its own) with
// one pane running an interactive shell with the prompt "$ ", typed into and read back.
#pragma once

#include <string>
#include <vector>

#include "tests/support/process.h"

namespace test_support {

class Tmux {
  public:
    Tmux(int cols, int rows, const std::vector<std::string>& env = {});
    ~Tmux();
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    bool started() const { return started_; }
    std::string run(std::vector<std::string> args);
    void type_line(const std::string& line);   // typed literally, then Enter
    void keys(const std::string& k);           // a tmux key name such as "q" or "C-c"
    std::string format(const std::string& f);  // display-message -p
    std::string capture();                     // capture-pane -p -e: text with colours
    std::string capture_text();                // capture-pane -p: the text alone
    std::string last_row();                    // the text of the last row that is not empty
    bool shell_in_front() { return format("#{pane_current_command}") == "bash"; }

  private:
    TempDir dir_;
    std::string tmux_;
    std::string socket_;
    std::vector<std::string> env_;
    bool started_ = false;
};

// Whether the terminal in `tmux` is back to normal: the shell in front, the main screen, the
// cursor shown, and `stty -a` (run in that shell into `stty_file`) showing line mode, echo and
// signal keys. Gives what is wrong, or empty. With `run_stty` false, the command line that ran
// the program writes `stty_file` itself right after it (the modes the program left, before the
// shell reads another line); this waits for it.
std::string terminal_problems(Tmux& tmux, const std::string& stty_file, bool run_stty = true);

}  // namespace test_support
