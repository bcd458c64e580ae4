/*
 * Runs Xvfb for tests and works its windows through command-line tools. The constructor learns the
 * display number from a pipe, and xdotool then gets it through env() and xwd through its -display
 * option. A screenshot passes through a file in the test's folder, which xwd writes and decode_xwd
 * turns into pixels.
 */
#include "tests/support/x_server.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>

namespace test_support {

XServer::XServer(const TempDir& dir) {
    std::string xvfb = find_tool("Xvfb");
    xdotool_ = find_tool("xdotool");
    if (xvfb.empty()) {
        return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        return;
    }
    server_ = std::make_unique<Background>(
        xvfb,
        std::vector<std::string>{"-displayfd", "3", "-screen", "0",
                                 std::to_string(SCREEN_W) + "x" + std::to_string(SCREEN_H) + "x24",
                                 "-br", "-nolisten", "tcp", "-noreset"},
        std::vector<std::string>{}, dir.file("xvfb.log"), fds[1]);
    // Our copy of the write end must go before the loop: while it is open, an Xvfb that exits
    // early would not show up as end of file.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The 15 seconds apply to each byte, not to the whole number. The bytes "9", "9", newline give
    // the display ":99".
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

XServer::~XServer() {
    if (server_) {
        server_->terminate();
    }
}

std::string XServer::window_id(const std::string& name, double seconds) const {
    std::string id;
    wait_for(
        [&] {
            // xdotool takes the name as a regular expression; the anchors keep "demo" from
            // matching "demo 2".
            id = trimmed(tool_output(
                xdotool_, {"search", "--onlyvisible", "--name", "^" + name + "$"}, env()));
            return !id.empty();
        },
        seconds);
    // With several matches xdotool prints one id per line; with one line, find gives npos and the
    // whole text is kept.
    return id.substr(0, id.find('\n'));
}

bool XServer::has_window(const std::string& name) const {
    // Asks once without waiting and, unlike window_id, also counts windows that are not visible.
    return !trimmed(tool_output(xdotool_, {"search", "--name", "^" + name + "$"}, env())).empty();
}

void XServer::send_key(const std::string& id, const std::string& key) const {
    // One xdotool call does both steps: --sync holds the key back until the window has the focus.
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

Screenshot screenshot(const XServer& x, const std::string& window, const TempDir& dir,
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
    // The old file is gone by now, so when xwd fails, an earlier picture of the same name can't be
    // decoded in its place.
    RunOptions o;
    o.timeout_seconds = 20;
    auto taken = run_program(xwd, args, o);
    Screenshot s = decode_xwd(read_file(xwd_file));
    if (s.empty()) {
        s.error += "; xwd said: " + taken.err;
    }
    return s;
}

void keep_screenshot(const TempDir& dir, const std::string& from, const std::string& to) {
    // A copy is needed because the next screenshot named `from` removes that file.
    write_file(dir.file(to + ".xwd"), read_file(dir.file(from + ".xwd")));
    if (const char* keep = std::getenv("SHOWN_SCREENSHOT_DIR")) {
        tool_output(find_tool("convert"),
                    {dir.file(from + ".xwd"), std::string(keep) + "/" + to + ".png"});
    }
}

}  // namespace test_support
