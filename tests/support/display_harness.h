// What a person sees of a program, for tests: a private X server (Xvfb) with screenshots and
// keys, a private tmux server whose pane is read back cell by cell with its colours, and
// programs started in the background that can be waited for or signalled.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.h"

namespace test_support {

// Full path of a tool found on PATH, or empty.
std::string find_tool(const std::string& name);

// Polls `done` every 20 ms until it holds or `seconds` have passed; its last answer.
bool wait_for(const std::function<bool()>& done, double seconds = 10.0);

// `s` without the line breaks and spaces at its end.
std::string trimmed(std::string s);

// Runs a tool to its end (pipes for its standard streams, killed after 20 s) and gives its
// standard output.
std::string tool_output(const std::string& tool, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {});

// A process started in the background with standard input from `stdin_path`, standard output
// and error into the file `log`, and `extra_fd` (if not -1) as its file descriptor 3. DISPLAY
// and WAYLAND_DISPLAY are removed from its environment unless `extra_env` sets them. Killed
// when the object goes.
class Background {
  public:
    Background(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extra_env, const std::string& log, int extra_fd = -1,
               const std::string& stdin_path = "/dev/null");
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }
    // The exit status once it ended within `seconds` (128 + signal number when a signal ended
    // it), or -1.
    int wait_exit(double seconds);
    // Still running (has not ended yet)?
    bool running();
    void signal(int sig);
    void terminate();  // SIGTERM, then waits

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// ---------------------------------------------------------------------------------------------
// A private X server on a display number it chose itself (-displayfd), so tests can run side by
// side.

constexpr int SCREEN_W = 1280;
constexpr int SCREEN_H = 1024;

class XServer {
  public:
    // Starts Xvfb with its log in `dir`; display() is empty when that failed.
    explicit XServer(const test_support::TempDir& dir);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    const std::string& display() const { return display_; }
    std::vector<std::string> env() const { return {"DISPLAY=" + display_}; }

    // The id of the (first) window whose name is exactly `name`, once it exists within
    // `seconds`; empty otherwise.
    std::string window_id(const std::string& name, double seconds = 10.0) const;
    // Whether a window of that name is on the display now.
    bool has_window(const std::string& name) const;
    // Focuses the window and types `key` (an xdotool key name) into it.
    void send_key(const std::string& id, const std::string& key) const;

  private:
    std::unique_ptr<Background> server_;
    std::string display_;
    std::string xdotool_;
};

// Empty when Xvfb, xwd, xdotool and ImageMagick's convert (which draws a test picture) are all
// there; else what is missing.
std::string missing_window_tools();

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};
std::string describe(const Rgb& c);
// Every component within `tolerance`.
bool close_to(const Rgb& a, const Rgb& b, int tolerance);

struct Screenshot {
    int w = 0;
    int h = 0;
    std::string rgb;    // w * h * 3 bytes, rows from the top
    std::string error;  // what the tools said when there is no picture
    bool empty() const { return w == 0 || h == 0; }
    Rgb at(int x, int y) const;
    bool operator==(const Screenshot& o) const { return w == o.w && h == o.h && rgb == o.rgb; }
};

// A screenshot of one window (`window` an id) or of the whole screen (`window` "root"). The
// xwd file is kept in `dir` under `name`. Empty when the window is gone.
Screenshot screenshot(const XServer& x, const std::string& window, const test_support::TempDir& dir,
                      const std::string& name);

// Keeps the screenshot last taken under `from` as `to`.xwd in `dir`; with SHOWN_SCREENSHOT_DIR
// set, also as `to`.png there, to look at.
void keep_screenshot(const test_support::TempDir& dir, const std::string& from,
                     const std::string& to);

// ---------------------------------------------------------------------------------------------
// A terminal: a private tmux server (its own -L socket) with one pane running an interactive
// shell with the prompt "$ ".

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
    bool shell_in_front() { return format("#{pane_current_command}") == "bash"; }

  private:
    std::string tmux_;
    std::string socket_;
    std::vector<std::string> env_;
    bool started_ = false;
};

// One character cell of a captured pane: the character (UTF-8) and its colours; colours not set
// by a 24-bit SGR sequence are {-1, -1, -1}.
struct Cell {
    std::string ch;
    Rgb fg{-1, -1, -1};
    Rgb bg{-1, -1, -1};
};
using CellRows = std::vector<std::vector<Cell>>;
CellRows parse_capture(const std::string& capture);

// Whether the terminal in `tmux` is back to normal: the shell in front, the main screen, the
// cursor shown, and `stty -a` (run in that shell into `stty_file`) showing line mode, echo and
// signal keys. Gives what is wrong, or empty. With `run_stty` false, the command line that ran
// the program writes `stty_file` itself right after it (the modes the program left, before the
// shell reads another line); this waits for it.
std::string terminal_problems(Tmux& tmux, const std::string& stty_file, bool run_stty = true);

}  // namespace test_support
