/*
 * Drives a tmux server over a socket of its own by running the tmux tool once per command, and
 * judges from the answers whether a terminal was left in order. Construction starts a detached
 * session named t, which later commands take as their target, and waits for its shell. Input goes
 * in through send-keys, and state comes back through display-message and capture-pane.
 */
#include "tests/support/tmux.h"

#include <unistd.h>

#include "tests/support/process.h"

namespace test_support {

Tmux::Tmux(int cols, int rows, const std::vector<std::string>& env) : socket_(dir_.file("socket")) {
    tmux_ = find_tool("tmux");
    if (tmux_.empty()) {
        return;
    }
    env_ = {"TERM=xterm-256color", "LANG=C.UTF-8", "LC_ALL=C.UTF-8"};
    env_.insert(env_.end(), env.begin(), env.end());
    // bash skips its startup files, so they can't replace the "$ " prompt set here.
    run({"new-session", "-d", "-x", std::to_string(cols), "-y", std::to_string(rows), "-s", "t",
         "env PS1='$ ' HISTFILE=/dev/null bash --norc --noprofile -i"});
    started_ = wait_for([&] { return shell_in_front(); }, 10);
}

Tmux::~Tmux() {
    if (!tmux_.empty()) {
        run({"kill-server"});
    }
}

std::string Tmux::run(std::vector<std::string> args) {
    // Server options have to precede the tmux command; -f /dev/null keeps a user's configuration
    // out.
    args.insert(args.begin(), {"-S", socket_, "-f", "/dev/null"});
    return tool_output(tmux_, args, env_);
}

void Tmux::type_line(const std::string& line) {
    // With -l a line such as "q" or "Enter" arrives as text, not as a key, so the real Enter needs
    // a second call.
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

std::string Tmux::last_row() {
    const std::string text = capture_text();
    const std::size_t end = text.find_last_not_of('\n');
    if (end == std::string::npos) {
        return {};
    }
    const std::size_t before = text.rfind('\n', end);
    // For "$ ls\na\n\n", `end` is 5 and `before` is 4, giving "a"; a first row has no newline
    // before it and begins at 0.
    const std::size_t begin = before == std::string::npos ? 0 : before + 1;
    return text.substr(begin, end - begin + 1);
}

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
    if (run_stty) {
        ::unlink(stty_file.c_str());
        tmux.type_line("stty -a > " + stty_file);
    }
    // "-icanon" matches too, so the wait ends in either mode and the check below tells them apart.
    if (!wait_for([&] { return read_file(stty_file).find("icanon") != std::string::npos; })) {
        return problems + "stty -a gave nothing";
    }
    // Spaces on both sides make the search match whole words: " echo " is found in neither "-echo"
    // nor "echoe".
    std::string modes(1, ' ');
    modes += read_file(stty_file);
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
