/*
 * Shows tests what a program puts on a screen or a terminal, by driving command line tools.
 * Background starts a long-running program and holds its pid; XServer runs Xvfb through it and
 * asks xdotool about windows. A screenshot goes through an xwd file to from_xwd, which decodes it
 * into rows of RGB bytes. Tmux runs a shell in a server of its own, and parse_capture turns the
 * captured pane into coloured cells. Where something takes time to appear, wait_for polls for it.
 */
#include "tests/support/display_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace test_support {

using test_support::read_file;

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

// Polls every 20 ms. The call after the deadline catches a condition met during the last sleep,
// and makes `done` run once even with 0 seconds.
bool wait_for(const std::function<bool()>& done, double seconds) {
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

// Only standard output comes back; the exit status is dropped, so a failed tool looks like one
// that printed nothing. run_program takes DISPLAY out of the environment, so a tool that needs it
// must get it through `env`.
std::string tool_output(const std::string& tool, const std::vector<std::string>& args,
                        const std::vector<std::string>& env) {
    test_support::RunOptions o;
    o.env = env;
    o.timeout_seconds = 20;
    return test_support::run_program(tool, args, o).out;
}

// ---------------------------------------------------------------------------------------------

Background::Background(const std::string& program, const std::vector<std::string>& args,
                       const std::vector<std::string>& extra_env, const std::string& log,
                       int extra_fd, const std::string& stdin_path) {
    std::vector<std::string> env;
    // The program must not land on the display of the person running the tests; it gets one only
    // when extra_env names it.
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
    // The pointers are taken once the vectors are complete, since a vector that grows moves its
    // strings.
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
    // The child carries these out in order: descriptor 2 can be copied only after 1 is open on the
    // log. As a copy it shares the file position, so the two streams do not overwrite each other.
    posix_spawn_file_actions_addopen(&fa, 0, stdin_path.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    if (extra_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, extra_fd, 3);
    }
    // The child gets default signal actions whatever the test runner ignores (a runner started
    // in the background ignores SIGINT, and so would the program).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGQUIT);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    // posix_spawn does not search PATH, so `program` has to be a path. The -1 matters: the methods
    // below act only on a pid above 0, and kill with -1 would reach every process this user may
    // signal.
    if (posix_spawn(&pid_, program.c_str(), &fa, &attr, argv.data(), envp.data()) != 0) {
        pid_ = -1;
    }
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&fa);
}

Background::~Background() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

// Gives -1 when the program still runs after `seconds`, and leaves it running. The polling goes
// through running(), which stores the status and clears pid_, so a later call returns the same
// status at once.
int Background::wait_exit(double seconds) {
    if (pid_ <= 0) {
        return status_;
    }
    wait_for([&] { return !running(); }, seconds);
    return pid_ > 0 ? -1 : status_;
}

// Also reaps the program when it has ended: exit code 3 gives 3, an end by SIGTERM (15) gives 143.
// pid_ is cleared right away, because the system may give the number to another process.
bool Background::running() {
    if (pid_ <= 0) {
        return false;
    }
    int ws = 0;
    if (waitpid(pid_, &ws, WNOHANG) == pid_) {
        status_ = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
        pid_ = -1;
        return false;
    }
    return true;
}

void Background::signal(int sig) {
    if (pid_ > 0) {
        kill(pid_, sig);
    }
}

// Waits with no time limit, so the program must be one that ends on SIGTERM.
void Background::terminate() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

// ---------------------------------------------------------------------------------------------

XServer::XServer(const test_support::TempDir& dir) {
    std::string xvfb = find_tool("Xvfb");
    xdotool_ = find_tool("xdotool");
    if (xvfb.empty()) {
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    // Xvfb picks a free display number and writes it, with a line end, to descriptor 3 once it is
    // ready, so reading the number is also the wait for the server.
    server_ = std::make_unique<Background>(
        xvfb,
        std::vector<std::string>{"-displayfd", "3", "-screen", "0",
                                 std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H) + "x24",
                                 "-br", "-nolisten", "tcp", "-noreset"},
        std::vector<std::string>{}, dir.file("xvfb.log"), fds[1]);
    // With this copy closed, a server that dies leaves the pipe without a writer, and the read
    // below returns 0 at once instead of waiting 15 s.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, 15000) > 0) {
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

// SIGTERM lets Xvfb remove its lock file and socket; SIGKILL would leave them behind.
XServer::~XServer() {
    if (server_) {
        server_->terminate();
    }
}

// xdotool takes the name as a regular expression: the anchors ask for the whole name, and special
// characters in it keep their meaning. Of several matches the first is returned; an empty string
// means that no visible window came in time.
std::string XServer::window_id(const std::string& name, double seconds) const {
    std::string id;
    wait_for(
        [&] {
            id = trimmed(tool_output(
                xdotool_, {"search", "--onlyvisible", "--name", "^" + name + "$"}, env()));
            return !id.empty();
        },
        seconds);
    return id.substr(0, id.find('\n'));
}

// One look without waiting, and hidden windows count too, unlike in window_id.
bool XServer::has_window(const std::string& name) const {
    return !trimmed(tool_output(xdotool_, {"search", "--name", "^" + name + "$"}, env())).empty();
}

// The key goes to the window that has the focus, so --sync makes xdotool wait for the focus change
// before it sends.
void XServer::send_key(const std::string& id, const std::string& key) const {
    tool_output(xdotool_, {"windowfocus", "--sync", id, "key", key}, env());
}

std::string missing_window_tools() {
    std::string missing;
    for (const char* t : {"Xvfb", "xwd", "convert", "xdotool"}) {
        if (find_tool(t).empty()) {
            missing += std::string(missing.empty() ? "" : ", ") + t;
        }
    }
    return missing;
}

std::string describe(const Rgb& c) {
    return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

bool close_to(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// There is no range check: x must lie in 0 to w - 1 and y in 0 to h - 1. In a picture 10 wide, x =
// 2 and y = 1 is pixel 12, at byte 36.
Rgb Screenshot::at(int x, int y) const {
    std::size_t i =
        (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) *
        3;
    return {static_cast<unsigned char>(rgb[i]), static_cast<unsigned char>(rgb[i + 1]),
            static_cast<unsigned char>(rgb[i + 2])};
}

namespace {

// The casts to unsigned char come first, since a plain char of 0x80 or more may be negative and
// would fill the upper bits with ones.
std::uint32_t big_endian_word(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3]));
}

// The place of the lowest set bit: 0xff00 gives 8. The test for 0 keeps an empty mask from looping
// for ever.
int shift_of(std::uint32_t mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// An xwd file of a true-colour picture with 8 bits per component (what Xvfb at depth 24 gives)
// as a screenshot; empty with a reason when it is something else. The header is 25 big-endian
// words (header size, version 7, format 2 = ZPixmap, depth, width, height, x offset, byte
// order, bitmap unit, bit order, pad, bits per pixel, bytes per line, visual class, red, green
// and blue masks, ...), then the window name, the colour entries (12 bytes each) and the rows.
Screenshot from_xwd(const std::string& xwd) {
    Screenshot s;
    if (xwd.size() < 100) {
        s.error = "the xwd file is short";
        return s;
    }
    auto word = [&](int i) { return big_endian_word(xwd, static_cast<std::size_t>(i) * 4); };
    const std::uint32_t header_size = word(0);
    const std::uint32_t width = word(4);
    const std::uint32_t height = word(5);
    const std::uint32_t byte_order = word(7);
    const std::uint32_t bits_per_pixel = word(11);
    const std::uint32_t bytes_per_line = word(12);
    const std::uint32_t masks[3] = {word(14), word(15), word(16)};
    const std::uint32_t colours = word(19);
    if (word(1) != 7 || word(2) != 2 || (bits_per_pixel != 32 && bits_per_pixel != 24) ||
        width == 0 || height == 0 || width > 10000 || height > 10000) {
        s.error = "not a 24- or 32-bit ZPixmap xwd file";
        return s;
    }
    // A window's picture comes with 4 bytes a pixel, the root window's with 3 (its rows still
    // `bytes_per_line` apart).
    const std::uint32_t pixel_bytes = bits_per_pixel / 8;
    if (bytes_per_line < pixel_bytes * width) {
        s.error = "the xwd file's rows are shorter than its width";
        return s;
    }
    // The header size includes the window name. With a header of 107 bytes and 256 colour entries
    // the rows begin at 107 + 3072 = 3179.
    const std::size_t pixels = static_cast<std::size_t>(header_size) + 12u * colours;
    // Once this test is passed, the reads in the loop below stay inside the file.
    if (xwd.size() < pixels + static_cast<std::size_t>(bytes_per_line) * height) {
        s.error = "the xwd file ends early";
        return s;
    }
    s.w = static_cast<int>(width);
    s.h = static_cast<int>(height);
    s.rgb.resize(static_cast<std::size_t>(s.w) * static_cast<std::size_t>(s.h) * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::size_t at =
                pixels + static_cast<std::size_t>(y) * bytes_per_line + pixel_bytes * x;
            std::uint32_t v = 0;
            for (std::uint32_t k = 0; k < pixel_bytes; ++k) {
                auto byte = static_cast<std::uint32_t>(static_cast<unsigned char>(xwd[at + k]));
                // Byte order 0 puts the lowest byte first: the bytes 33 22 11 00 (hex) become
                // 0x00112233, from which a red mask of 0xff0000 takes 0x11.
                v |= byte_order == 0 ? byte << (8 * k) : byte << (8 * (pixel_bytes - 1 - k));
            }
            std::size_t out = (static_cast<std::size_t>(y) * width + x) * 3;
            for (int c = 0; c < 3; ++c) {
                s.rgb[out + static_cast<std::size_t>(c)] =
                    static_cast<char>((v & masks[c]) >> shift_of(masks[c]));
            }
        }
    }
    return s;
}

}  // namespace

// `window` is "root" or an id as window_id gives it. The raw file stays in `dir`, where
// keep_screenshot looks for it. On a failure the result is empty and its error ends with what xwd
// printed.
Screenshot screenshot(const XServer& x, const std::string& window, const test_support::TempDir& dir,
                      const std::string& name) {
    static const std::string xwd = find_tool("xwd");
    std::string xwd_file = dir.file(name + ".xwd");
    std::vector<std::string> args{"-silent", "-display", x.display(), "-out", xwd_file};
    if (window == "root") {
        args.insert(args.begin(), "-root");
    } else {
        args.insert(args.begin(), {"-id", window});
    }
    ::unlink(xwd_file.c_str());
    test_support::RunOptions o;
    o.timeout_seconds = 20;
    auto taken = test_support::run_program(xwd, args, o);
    // The old file was removed before the run, so when xwd fails there is nothing to read, and an
    // earlier picture of the same name cannot pass for the new one.
    Screenshot s = from_xwd(read_file(xwd_file));
    if (s.empty()) {
        s.error += "; xwd said: " + taken.err;
    }
    return s;
}

// The copy survives the next screenshot taken under the name `from`. With SHOWN_SCREENSHOT_DIR
// set, the picture is put there as a PNG too.
void keep_screenshot(const test_support::TempDir& dir, const std::string& from,
                     const std::string& to) {
    test_support::write_file(dir.file(to + ".xwd"), read_file(dir.file(from + ".xwd")));
    if (const char* keep = std::getenv("SHOWN_SCREENSHOT_DIR")) {
        tool_output(find_tool("convert"),
                    {dir.file(from + ".xwd"), std::string(keep) + "/" + to + ".png"});
    }
}

// ---------------------------------------------------------------------------------------------

Tmux::Tmux(int cols, int rows, const std::vector<std::string>& env) {
    // The process id and the counter give each Tmux a socket of its own, also when tests run in
    // parallel.
    static std::atomic<int> counter{0};
    socket_ = "display-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    tmux_ = find_tool("tmux");
    if (tmux_.empty()) {
        return;
    }
    env_ = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    env_.insert(env_.end(), env.begin(), env.end());
    // The shell reads no startup files and keeps no history, so its prompt is "$ " whoever runs
    // the tests.
    run({"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-s", "t",
         "env PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile -i"});
    started_ = wait_for([&] { return shell_in_front(); }, 10);
}

// The tmux server is a daemon and would outlive the test; the private socket limits the kill to
// this one.
Tmux::~Tmux() {
    if (!tmux_.empty()) {
        run({"kill-server"});
    }
}

// -L and -f belong to tmux itself and have to stand before the command. The empty configuration
// keeps the user's own settings out.
std::string Tmux::run(std::vector<std::string> args) {
    args.insert(args.begin(), {"-L", socket_, "-f", "/dev/null"});
    return tool_output(tmux_, args, env_);
}

// -l sends the text as it stands, so "C-c" in a line is typed letter by letter. Enter needs a call
// without it, to be read as a key name.
void Tmux::type_line(const std::string& line) {
    run({"send-keys", "-t", "t", "-l", line});
    run({"send-keys", "-t", "t", "Enter"});
}

void Tmux::keys(const std::string& k) {
    run({"send-keys", "-t", "t", k});
}

std::string Tmux::format(const std::string& f) {
    return trimmed(run({"display-message", "-p", "-t", "t", f}));
}

std::string Tmux::capture() {
    return run({"capture-pane", "-p", "-e", "-t", "t"});
}

std::string Tmux::capture_text() {
    return run({"capture-pane", "-p", "-t", "t"});
}

// Makes one row per line and one cell per UTF-8 character, with the colours in force at that
// point; -1 stands for the terminal's default colour. A place in a row counts characters, so a
// double-width one takes a single cell.
CellRows parse_capture(const std::string& capture) {
    CellRows rows;
    std::stringstream lines(capture);
    std::string line;
    Rgb fg{-1, -1, -1};  // colours carry on from one line to the next
    Rgb bg{-1, -1, -1};
    while (std::getline(lines, line)) {
        std::vector<Cell> cells;
        for (std::size_t i = 0; i < line.size();) {
            if (line[i] == '\x1b' && i + 1 < line.size() && line[i + 1] == '[') {
                std::size_t end = line.find('m', i);
                if (end == std::string::npos) {
                    break;
                }
                std::vector<int> params;
                std::stringstream ps(line.substr(i + 2, end - i - 2));
                std::string p;
                while (std::getline(ps, p, ';')) {
                    params.push_back(p.empty() ? 0 : std::atoi(p.c_str()));
                }
                // A sequence without parameters is a reset, the same as 0.
                if (params.empty()) {
                    params.push_back(0);
                }
                for (std::size_t k = 0; k < params.size(); ++k) {
                    if (params[k] == 0) {
                        fg = bg = Rgb{-1, -1, -1};
                    } else if (params[k] == 39) {
                        fg = Rgb{-1, -1, -1};
                    } else if (params[k] == 49) {
                        bg = Rgb{-1, -1, -1};
                    } else if ((params[k] == 38 || params[k] == 48) && k + 1 < params.size() &&
                               params[k + 1] == 5) {
                        // The index has to be stepped over with its prefix: in "38;5;0" the 0
                        // would otherwise be read as a reset.
                        k += 2;  // a 256-colour index: not a 24-bit colour
                    } else if ((params[k] == 38 || params[k] == 48) && k + 4 < params.size() &&
                               params[k + 1] == 2) {
                        // "48;2;10;20;30" sets bg to (10,20,30). k then stands on the last
                        // component, and the loop's own step goes past it.
                        Rgb c{params[k + 2], params[k + 3], params[k + 4]};
                        (params[k] == 38 ? fg : bg) = c;
                        k += 4;
                    }
                }
                i = end + 1;
                continue;
            }
            unsigned char c = static_cast<unsigned char>(line[i]);
            // The first byte gives the character's length: 0xC3 starts 2 bytes, 0xE2 starts 3.
            std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            cells.push_back(Cell{line.substr(i, n), fg, bg});
            i += n;
        }
        rows.push_back(cells);
    }
    return rows;
}

// An empty result means that the shell is in front on the main screen with a visible cursor, and
// that line mode, echo and signal keys are on.
std::string terminal_problems(Tmux& tmux, const std::string& stty_file, bool run_stty) {
    std::string problems;
    if (!wait_for([&] { return tmux.shell_in_front(); })) {
        problems += "the shell is not in front (" + tmux.format("#{pane_current_command}") + "); ";
    }
    if (tmux.format("#{alternate_on}") != "0") {
        problems += "still on the alternate screen; ";
    }
    if (tmux.format("#{cursor_flag}") != "1") {
        problems += "the cursor is hidden; ";
    }
    // Without run_stty the caller sees to the file. stty has to run in the pane, since it reports
    // on the terminal it reads from.
    if (run_stty) {
        ::unlink(stty_file.c_str());
        tmux.type_line("stty -a > " + stty_file);
    }
    // "-icanon" contains the word as well, so this waits for the output to arrive, whatever the
    // mode is.
    if (!wait_for([&] { return read_file(stty_file).find("icanon") != std::string::npos; })) {
        return problems + "stty -a gave nothing";
    }
    // Spaces on both sides make whole words of the modes: " echo " is found neither in " -echo "
    // nor in " echoe ".
    std::string modes = " " + read_file(stty_file);
    for (char& c : modes) {
        c = c == '\n' || c == ';' ? ' ' : c;
    }
    for (const char* mode : {" icanon ", " echo ", " isig "}) {
        if (modes.find(mode) == std::string::npos) {
            problems += std::string("no") + mode + "in stty -a; ";
        }
    }
    return problems;
}

}  // namespace test_support
