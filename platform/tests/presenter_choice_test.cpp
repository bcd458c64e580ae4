// Which presenter the environment gets.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/pc/keyboard.h"
#include "platform/pc/presenter.h"

namespace platform {
namespace {

// One row of the table: the environment to judge and the presenter expected for it. The name
// becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
// underscores.
struct Case {
    const char* name;
    PresenterEnvironment env;
    PresenterKind kind;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case.
// Without it a failing row would be printed as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// The base that the variants below copy and then spoil in one respect, so a changed result can be
// laid to that one field.
PresenterEnvironment terminal_only() {
    PresenterEnvironment e;
    e.term = "xterm-256color";
    e.keys_from_terminal = e.stdout_is_terminal = e.in_foreground = true;
    return e;
}

// Takes the environment by value and returns the changed copy. A null pointer stands for a
// variable that is not set, "" for one set but empty; the table has rows for both.
PresenterEnvironment with(PresenterEnvironment e, const char* display, const char* wayland,
                          const char* driver) {
    e.display = display;
    e.wayland_display = wayland;
    e.sdl_videodriver = driver;
    return e;
}

PresenterEnvironment no_tty() {
    return PresenterEnvironment{};
}

class PresenterChoice : public ::testing::TestWithParam<Case> {};

// Runs once for each row of the table below.
TEST_P(PresenterChoice, KindFollowsEnvironment) {
    EXPECT_EQ(choose_presenter_kind(GetParam().env), GetParam().kind);
}

PresenterEnvironment background() {
    PresenterEnvironment e = terminal_only();
    e.in_foreground = false;
    return e;
}
PresenterEnvironment dumb() {
    PresenterEnvironment e = terminal_only();
    e.term = "dumb";
    return e;
}
PresenterEnvironment piped_out() {
    PresenterEnvironment e = terminal_only();
    e.stdout_is_terminal = false;
    return e;
}
// An unset TERM is not treated like "dumb": this still expects the terminal.
PresenterEnvironment no_term() {
    PresenterEnvironment e = terminal_only();
    e.term = nullptr;
    return e;
}
PresenterEnvironment piped_in() {
    PresenterEnvironment e = terminal_only();
    e.keys_from_terminal = false;
    return e;
}

// A display wins over a usable terminal unless the driver rules it out: ":0" with "offscreen"
// falls back to the terminal, or to none without one. In a driver list one entry that can show a
// window is enough, so "offscreen,x11" gives a window and "offscreen,dummy" does not. Empty
// strings count as unset.
INSTANTIATE_TEST_SUITE_P(
    Environments, PresenterChoice,
    ::testing::Values(
        Case{"x11", with(no_tty(), ":0", nullptr, nullptr), PresenterKind::window},
        Case{"wayland", with(no_tty(), nullptr, "wayland-0", nullptr), PresenterKind::window},
        Case{"x11_driver", with(terminal_only(), ":1", nullptr, "x11"), PresenterKind::window},
        Case{"empty_display", with(terminal_only(), "", "", nullptr), PresenterKind::terminal},
        Case{"offscreen", with(terminal_only(), ":0", nullptr, "offscreen"),
             PresenterKind::terminal},
        Case{"dummy_upper", with(no_tty(), ":0", nullptr, "DUMMY"), PresenterKind::none},
        Case{"evdev", with(no_tty(), nullptr, "wayland-0", "evdev"), PresenterKind::none},
        Case{"blind_list", with(no_tty(), ":0", nullptr, "offscreen,dummy"), PresenterKind::none},
        Case{"list_with_x11", with(no_tty(), ":0", nullptr, "offscreen,x11"),
             PresenterKind::window},
        Case{"empty_driver", with(no_tty(), ":0", nullptr, ""), PresenterKind::window},
        Case{"terminal", terminal_only(), PresenterKind::terminal},
        Case{"no_term_variable", no_term(), PresenterKind::terminal},
        Case{"dumb", dumb(), PresenterKind::none},
        Case{"background", background(), PresenterKind::none},
        Case{"stdout_piped", piped_out(), PresenterKind::none},
        Case{"stdin_piped", piped_in(), PresenterKind::none},
        Case{"nothing", no_tty(), PresenterKind::none}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Only a terminal in front of the user that cannot draw is told about: not a script's.
TEST(PresenterChoice, OnlyADumbTerminalInFrontCannotDraw) {
    EXPECT_TRUE(terminal_cannot_draw(dumb()));
    EXPECT_FALSE(terminal_cannot_draw(terminal_only()));
    // Starts again from the case that gives true and clears one flag, so that flag alone accounts
    // for the false.
    PresenterEnvironment piped = dumb();
    piped.stdout_is_terminal = false;
    EXPECT_FALSE(terminal_cannot_draw(piped));
    PresenterEnvironment away = dumb();
    away.in_foreground = false;
    EXPECT_FALSE(terminal_cannot_draw(away));
}

// With no presenter, waiting must not block: a key counts as pending and reading it gives 0, so a
// caller's wait ends. A regression here may show as a hang, not a failed check.
TEST(NoPresenter, KeysReturnAtOnce) {
    install_presenter(nullptr);
    EXPECT_EQ(wait_key(), 0);
    EXPECT_TRUE(key_pending());
    EXPECT_EQ(wait_for_input(KEYBOARD, -1), Waited::input);
    EXPECT_EQ(current_presenter(), nullptr);
}

}  // namespace
}  // namespace platform
