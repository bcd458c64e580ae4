// The presenters as a person meets them: the pattern program in a window on an Xvfb server
// (screenshots, keys, closing the window) and on a terminal inside tmux (the picture, keys,
// and the terminal put back after a normal end and after signals).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/tests/close_window.h"
#include "tests/support/process.h"

extern char** environ;

namespace {

using test_support::read_file;
using test_support::TempDir;

const std::string PATTERN_PROGRAM = SHOW_PATTERN_PATH;

std::string find_tool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

bool wait_for(const std::function<bool()>& done, double seconds = 10.0) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (done()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

std::string trimmed(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) {
        s.pop_back();
    }
    return s;
}

// Runs a tool to its end (pipes for its standard streams) and gives its output.
std::string tool_output(const std::string& tool, const std::vector<std::string>& args,
                        const std::vector<std::string>& env = {}) {
    test_support::RunOptions o;
    o.env = env;
    o.timeout_seconds = 20;
    return test_support::run_program(tool, args, o).out;
}

// A process started in the background: standard input from /dev/null, output to a log file,
// and `extra_fd` (if not -1) handed to it as file descriptor 3.
class Background {
  public:
    Background(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extra_env, const std::string& log,
               int extra_fd = -1) {
        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry(*e);
            std::string name = entry.substr(0, entry.find('='));
            if (name != "DISPLAY" && name != "WAYLAND_DISPLAY") {
                env.push_back(entry);
            }
        }
        env.insert(env.end(), extra_env.begin(), extra_env.end());
        std::vector<std::string> argv_s{program};
        argv_s.insert(argv_s.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& s : argv_s) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (auto& s : env) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&fa, 1, 2);
        if (extra_fd >= 0) {
            posix_spawn_file_actions_adddup2(&fa, extra_fd, 3);
        }
        if (posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&fa);
    }
    ~Background() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // The exit status once it ended within `seconds`, or -1.
    int wait_exit(double seconds) {
        int status = -1;
        bool ended = wait_for(
            [&] {
                int ws = 0;
                if (waitpid(pid_, &ws, WNOHANG) == pid_) {
                    status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
                    return true;
                }
                return false;
            },
            seconds);
        if (ended) {
            pid_ = -1;
        }
        return status;
    }

    void terminate() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
};

// ---------------------------------------------------------------------------------------------
// A private X server.

constexpr int SCREEN_W = 1280;
constexpr int SCREEN_H = 1024;

class XServer {
  public:
    explicit XServer(const TempDir& dir) {
        std::string xvfb = find_tool("Xvfb");
        if (xvfb.empty()) {
            return;
        }
        int fds[2];
        if (pipe(fds) != 0) {
            return;
        }
        server_ = std::make_unique<Background>(
            xvfb,
            std::vector<std::string>{
                "-displayfd", "3", "-screen", "0",
                std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H) + "x24", "-br",
                "-nolisten", "tcp", "-noreset"},
            std::vector<std::string>{}, dir.file("xvfb.log"), fds[1]);
        close(fds[1]);
        std::string number;
        pollfd p{fds[0], POLLIN, 0};
        while (poll(&p, 1, 10000) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number.push_back(c);
        }
        close(fds[0]);
        if (!number.empty()) {
            display_ = ":" + number;
        }
    }
    ~XServer() {
        if (server_) {
            server_->terminate();
        }
    }
    const std::string& display() const { return display_; }

  private:
    std::unique_ptr<Background> server_;
    std::string display_;
};

struct Screenshot {
    int w = 0;
    int h = 0;
    std::string rgb;
    struct Pixel {
        int r, g, b;
    };
    Pixel at(int x, int y) const {
        std::size_t i = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                         static_cast<std::size_t>(x)) *
                        3;
        return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
                static_cast<unsigned char>(rgb[i + 2])};
    }
    bool lit(int x, int y) const {
        Pixel p = at(x, y);
        return p.r > 24 || p.g > 24 || p.b > 24;
    }
    // The bounding box of everything not black.
    bool picture(int& x0, int& y0, int& pw, int& ph) const {
        int minx = w, miny = h, maxx = -1, maxy = -1;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                if (lit(x, y)) {
                    minx = std::min(minx, x);
                    maxx = std::max(maxx, x);
                    miny = std::min(miny, y);
                    maxy = std::max(maxy, y);
                }
            }
        }
        if (maxx < 0) {
            return false;
        }
        x0 = minx;
        y0 = miny;
        pw = maxx - minx + 1;
        ph = maxy - miny + 1;
        return true;
    }
};

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        xwd_ = find_tool("xwd");
        convert_ = find_tool("convert");
        xdotool_ = find_tool("xdotool");
        if (find_tool("Xvfb").empty() || xwd_.empty() || convert_.empty() || xdotool_.empty()) {
            GTEST_SKIP() << "needs Xvfb, xwd, ImageMagick convert and xdotool";
        }
        server_ = std::make_unique<XServer>(dir_);
        ASSERT_FALSE(server_->display().empty()) << read_file(dir_.file("xvfb.log"));
    }

    std::vector<std::string> display_env() const { return {"DISPLAY=" + server_->display()}; }

    std::unique_ptr<Background> start_pattern(const std::string& mode) {
        auto p = std::make_unique<Background>(PATTERN_PROGRAM,
                                              std::vector<std::string>{mode, dir_.file("r")},
                                              display_env(), dir_.file("program.log"));
        EXPECT_TRUE(p->started());
        EXPECT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("r.drawn")); }))
            << read_file(dir_.file("program.log"));
        return p;
    }

    std::string window_id() {
        std::string id;
        wait_for([&] {
            id = trimmed(tool_output(xdotool_, {"search", "--name", "^platform_show_pattern$"},
                                     display_env()));
            return !id.empty();
        });
        return id.substr(0, id.find('\n'));
    }

    Screenshot screenshot(const std::string& name) {
        std::string xwd_file = dir_.file(name + ".xwd");
        std::string raw = dir_.file(name + ".rgb");
        tool_output(xwd_, {"-root", "-silent", "-display", server_->display(), "-out", xwd_file});
        tool_output(convert_, {xwd_file, "-depth", "8", "rgb:" + raw});
        if (const char* keep = std::getenv("PLATFORM_SCREENSHOT_DIR")) {
            tool_output(convert_, {xwd_file, std::string(keep) + "/" + name + ".png"});
        }
        Screenshot s;
        s.w = SCREEN_W;
        s.h = SCREEN_H;
        s.rgb = read_file(raw);
        if (s.rgb.size() != static_cast<std::size_t>(SCREEN_W * SCREEN_H * 3)) {
            s.w = s.h = 0;
        }
        return s;
    }

    // Waits until a screenshot shows a picture of w x h; gives its place.
    bool picture_of(int w, int h, const std::string& name, Screenshot& shot, int& x0, int& y0) {
        int pw = 0;
        int ph = 0;
        return wait_for([&] {
            shot = screenshot(name);
            return shot.w > 0 && shot.picture(x0, y0, pw, ph) && pw == w && ph == h;
        });
    }

    void send_key(const std::string& id, const std::string& key) {
        tool_output(xdotool_, {"windowfocus", "--sync", id, "key", key}, display_env());
    }

    void ask_window_to_close(const std::string& id) {
        ASSERT_TRUE(platform_test::ask_window_to_close(server_->display(), std::stoul(id)));
    }

    TempDir dir_;
    std::unique_ptr<XServer> server_;
    std::string xwd_, convert_, xdotool_;
};

void expect_colour(const Screenshot& s, int x, int y, int r, int g, int b, const char* what) {
    Screenshot::Pixel p = s.at(x, y);
    EXPECT_TRUE(std::abs(p.r - r) <= 2 && std::abs(p.g - g) <= 2 && std::abs(p.b - b) <= 2)
        << what << " at " << x << "," << y << ": " << p.r << "," << p.g << "," << p.b;
}

TEST_F(WindowTest, ShowsPatternAt4By3LetterboxedAfterResizeAndEndsOnKey) {
    auto program = start_pattern("wait");
    Screenshot shot;
    int x0 = 0;
    int y0 = 0;
    ASSERT_TRUE(picture_of(960, 720, "window", shot, x0, y0))
        << "no 960 x 720 picture; " << read_file(dir_.file("program.log"));
    // Rows 0-49 of 200 are the top quarter: 180 of 720 shown rows.
    expect_colour(shot, x0 + 480, y0 + 90, 0, 0, 255, "blue band");
    expect_colour(shot, x0 + 480, y0 + 177, 0, 0, 255, "blue band's last rows");
    expect_colour(shot, x0 + 240, y0 + 183, 255, 0, 0, "red below the band");
    expect_colour(shot, x0 + 240, y0 + 600, 255, 0, 0, "red half");
    // Pixel value 82h through mask 7Fh: entry 2, green 32 of 63.
    expect_colour(shot, x0 + 600, y0 + 400, 0, 130, 0, "green half");
    expect_colour(shot, x0 + 940, y0 + 700, 255, 255, 255, "white corner");
    expect_colour(shot, x0 + 820, y0 + 560, 0, 130, 0, "green left of the corner");

    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    tool_output(xdotool_, {"windowsize", id, "1000", "600"}, display_env());
    int x1 = 0;
    int y1 = 0;
    ASSERT_TRUE(picture_of(800, 600, "resized", shot, x1, y1)) << "no 800 x 600 picture";
    EXPECT_EQ(x1, x0 + 100);  // bars of 100 left and right
    EXPECT_EQ(y1, y0);
    expect_colour(shot, x1 + 400, y1 + 70, 0, 0, 255, "blue band");
    expect_colour(shot, x1 + 200, y1 + 155, 255, 0, 0, "red half");

    send_key(id, "x");
    EXPECT_EQ(program->wait_exit(10), 0);
    EXPECT_EQ(read_file(dir_.file("r")), "key:120\n");
}

struct Ending {
    const char* name;
    const char* mode;
    bool close;
    const char* result;
};
void PrintTo(const Ending& c, std::ostream* os) {
    *os << c.name;
}

class WindowEnding : public WindowTest, public ::testing::WithParamInterface<Ending> {};

TEST_P(WindowEnding, ProgramEnds) {
    auto program = start_pattern(GetParam().mode);
    std::string id = window_id();
    ASSERT_FALSE(id.empty());
    if (GetParam().close) {
        ask_window_to_close(id);
    } else {
        send_key(id, "Return");
    }
    EXPECT_EQ(program->wait_exit(10), 0);
    EXPECT_EQ(read_file(dir_.file("r")), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(
    Endings, WindowEnding,
    ::testing::Values(Ending{"KeyForWaitKey", "wait", false, "key:13\n"},
                      Ending{"CloseForWaitKey", "wait", true, "key:27\n"},
                      Ending{"KeyForKeyPending", "pending", false, "pending\n"},
                      Ending{"CloseForKeyPending", "pending", true, "pending\n"}),
    [](const ::testing::TestParamInfo<Ending>& p) { return std::string(p.param.name); });

TEST_F(WindowTest, NoWindowWithOffscreenDriver) {
    TempDir d;
    test_support::RunOptions o;
    o.env = {"DISPLAY=" + server_->display(), "SDL_VIDEODRIVER=offscreen"};
    o.timeout_seconds = 10;
    auto t0 = std::chrono::steady_clock::now();
    auto r = test_support::run_program(PATTERN_PROGRAM, {"wait", d.file("r")}, o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(d.file("r")), "key:0\n");
    // No presenter: no pacing either.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(800));
}

// ---------------------------------------------------------------------------------------------
// A terminal: a private tmux server with one pane running an interactive shell.

class Tmux {
  public:
    Tmux(int cols, int rows, const std::vector<std::string>& env) {
        static std::atomic<int> counter{0};
        socket_ = "platform-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        tmux_ = find_tool("tmux");
        if (tmux_.empty()) {
            return;
        }
        env_ = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
        env_.insert(env_.end(), env.begin(), env.end());
        run({"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-s", "t",
             "env PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile -i"});
        started_ = wait_for([&] { return format("#{pane_current_command}") == "bash"; }, 10);
    }
    ~Tmux() {
        if (!tmux_.empty()) {
            run({"kill-server"});
        }
    }
    bool started() const { return started_; }

    std::string run(std::vector<std::string> args) {
        args.insert(args.begin(), {"-L", socket_, "-f", "/dev/null"});
        return tool_output(tmux_, args, env_);
    }
    void type_line(const std::string& line) {
        run({"send-keys", "-t", "t", "-l", line});
        run({"send-keys", "-t", "t", "Enter"});
    }
    void keys(const std::string& k) { run({"send-keys", "-t", "t", k}); }
    std::string format(const std::string& f) {
        return trimmed(run({"display-message", "-p", "-t", "t", f}));
    }
    std::string capture() { return run({"capture-pane", "-p", "-e", "-t", "t"}); }

  private:
    std::string tmux_;
    std::string socket_;
    std::vector<std::string> env_;
    bool started_ = false;
};

struct Colour {
    int r = -1, g = -1, b = -1;
    bool operator==(const Colour&) const = default;
};

// The upper-half colours of a captured pane, cell by cell.
std::vector<std::vector<Colour>> upper_colours(const std::string& capture) {
    std::vector<std::vector<Colour>> rows;
    std::stringstream lines(capture);
    std::string line;
    Colour fg;  // colours carry on from one line to the next
    while (std::getline(lines, line)) {
        std::vector<Colour> cells;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                std::size_t end = line.find('m', i);
                std::vector<int> params;
                std::stringstream ps(line.substr(i + 2, end - i - 2));
                std::string p;
                while (std::getline(ps, p, ';')) {
                    params.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
                }
                for (std::size_t k = 0; k < params.size(); ++k) {
                    if (params[k] == 0 || params[k] == 39) {
                        fg = Colour{};
                    } else if ((params[k] == 38 || params[k] == 48) && k + 4 < params.size() &&
                               params[k + 1] == 2) {
                        if (params[k] == 38) {
                            fg = Colour{params[k + 2], params[k + 3], params[k + 4]};
                        }
                        k += 4;
                    }
                }
                i = end + 1;
                continue;
            }
            unsigned char c = static_cast<unsigned char>(line[i]);
            i += c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            cells.push_back(fg);
        }
        rows.push_back(cells);
    }
    return rows;
}

class TerminalTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (find_tool("tmux").empty()) {
            GTEST_SKIP() << "needs tmux";
        }
        tmux_ = std::make_unique<Tmux>(80, 24, std::vector<std::string>{});
        ASSERT_TRUE(tmux_->started());
    }

    void start_pattern(const std::string& mode, const std::string& after) {
        tmux_->type_line(PATTERN_PROGRAM + " " + mode + " " + dir_.file("r") + after);
        ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("r.drawn")); }));
    }

    // The pattern on a pane of `rows` cell rows with the picture `width` cells wide from
    // column `left`, black beside it.
    bool pattern_shown(int left = 8, int width = 64, int rows = 24) {
        if (tmux_->format("#{alternate_on}") != "1") {
            return false;
        }
        auto cells = upper_colours(tmux_->capture());
        auto at = [&](int col, int row) {
            return row < static_cast<int>(cells.size()) &&
                           col < static_cast<int>(cells[static_cast<std::size_t>(row)].size())
                       ? cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(col)]
                       : Colour{};
        };
        return at(left + width / 2, 2) == Colour{0, 0, 255} &&
               at(left + width / 4, rows * 6 / 10) == Colour{255, 0, 0} &&
               at(left + width * 65 / 100, rows / 2) == Colour{0, 130, 0} &&
               at(left + width * 97 / 100, rows - 2) == Colour{255, 255, 255} &&
               at(left - 2, rows / 2) == Colour{0, 0, 0} &&
               at(left + width + 1, rows / 2) == Colour{0, 0, 0};
    }

    void expect_terminal_restored() {
        EXPECT_TRUE(wait_for([&] { return tmux_->format("#{pane_current_command}") == "bash"; }));
        EXPECT_EQ(tmux_->format("#{alternate_on}"), "0");
        EXPECT_EQ(tmux_->format("#{cursor_flag}"), "1");
        std::string stty_file = dir_.file("stty");
        if (!test_support::file_exists(stty_file)) {
            tmux_->type_line("stty -a > " + stty_file);
        }
        ASSERT_TRUE(
            wait_for([&] { return read_file(stty_file).find("icanon") != std::string::npos; }));
        std::string modes = " " + read_file(stty_file);
        for (char& c : modes) {
            c = c == '\n' || c == ';' ? ' ' : c;
        }
        EXPECT_NE(modes.find(" icanon "), std::string::npos) << modes;
        EXPECT_NE(modes.find(" echo "), std::string::npos) << modes;
    }

    TempDir dir_;
    std::unique_ptr<Tmux> tmux_;
};

TEST_F(TerminalTest, ShowsPatternTakesKeyAndRestoresTerminal) {
    start_pattern("wait", "; stty -a > " + dir_.file("stty"));
    EXPECT_TRUE(wait_for([&] { return pattern_shown(); }, 5)) << tmux_->capture();
    tmux_->keys("x");
    ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("r")); }));
    EXPECT_EQ(read_file(dir_.file("r")), "key:120\n");
    expect_terminal_restored();
}

TEST_F(TerminalTest, RedrawsAtNewSizeWhenResized) {
    start_pattern("wait", "");
    EXPECT_TRUE(wait_for([&] { return pattern_shown(); }, 5)) << tmux_->capture();
    tmux_->run({"resize-window", "-t", "t", "-x", "120", "-y", "30"});
    // 60 half-cell rows: an 80-cell wide picture from column 20.
    EXPECT_TRUE(wait_for([&] { return pattern_shown(20, 80, 30); }, 5)) << tmux_->capture();
    tmux_->keys("x");
    ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("r")); }));
    expect_terminal_restored();
}

TEST_F(TerminalTest, KeyPendingLeavesKeyForShell) {
    start_pattern("pending", "; read -n1 k; echo got:$k > " + dir_.file("got"));
    EXPECT_TRUE(wait_for([&] { return pattern_shown(); }, 5)) << tmux_->capture();
    tmux_->keys("q");
    ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("got")); }))
        << "the shell never got the key";
    EXPECT_EQ(read_file(dir_.file("r")), "pending\n");
    EXPECT_EQ(read_file(dir_.file("got")), "got:q\n");
    expect_terminal_restored();
}

struct Interruption {
    const char* name;
    int signal;
    const char* keys;  // typed into the terminal; or nullptr: kill()
};
void PrintTo(const Interruption& c, std::ostream* os) {
    *os << c.name;
}

class TerminalSignal : public TerminalTest, public ::testing::WithParamInterface<Interruption> {};

TEST_P(TerminalSignal, RestoresTerminalAndEndsBySignal) {
    start_pattern("wait", "");
    EXPECT_TRUE(wait_for([&] { return pattern_shown(); }, 5)) << tmux_->capture();
    if (GetParam().keys != nullptr) {
        tmux_->keys(GetParam().keys);
    } else {
        pid_t pid = static_cast<pid_t>(std::stol(read_file(dir_.file("r.pid"))));
        kill(pid, GetParam().signal);
    }
    ASSERT_TRUE(wait_for([&] { return tmux_->format("#{pane_current_command}") == "bash"; }));
    tmux_->type_line("echo $? > " + dir_.file("status"));
    ASSERT_TRUE(wait_for([&] { return !read_file(dir_.file("status")).empty(); }));
    EXPECT_EQ(read_file(dir_.file("status")), std::to_string(128 + GetParam().signal) + "\n");
    EXPECT_FALSE(test_support::file_exists(dir_.file("r")));
    expect_terminal_restored();
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminalSignal,
                         ::testing::Values(Interruption{"CtrlC", SIGINT, "C-c"},
                                           Interruption{"Sigterm", SIGTERM, nullptr},
                                           Interruption{"Sighup", SIGHUP, nullptr}),
                         [](const ::testing::TestParamInfo<Interruption>& p) {
                             return std::string(p.param.name);
                         });

// A window, started from a terminal: a key typed in that terminal counts too.
TEST_F(WindowTest, KeyFromStartingTerminalCounts) {
    if (find_tool("tmux").empty()) {
        GTEST_SKIP() << "needs tmux";
    }
    Tmux tmux(80, 24, display_env());
    ASSERT_TRUE(tmux.started());
    tmux.type_line(PATTERN_PROGRAM + " wait " + dir_.file("r") + "; stty -a > " +
                   dir_.file("stty"));
    ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("r.drawn")); }));
    EXPECT_FALSE(window_id().empty());
    EXPECT_EQ(tmux.format("#{alternate_on}"), "0");  // the window shows it, not the terminal
    tmux.keys("k");
    ASSERT_TRUE(wait_for([&] { return test_support::file_exists(dir_.file("r")); }));
    EXPECT_EQ(read_file(dir_.file("r")), "key:107\n");
    ASSERT_TRUE(
        wait_for([&] { return read_file(dir_.file("stty")).find("icanon") != std::string::npos; }));
    EXPECT_NE(read_file(dir_.file("stty")).find(" echo "), std::string::npos);
    EXPECT_EQ(read_file(dir_.file("stty")).find("-icanon"), std::string::npos);
}

}  // namespace
