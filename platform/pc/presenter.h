// Presenters show the emulated adapter while a program is in graphics mode: a window, the
// terminal, or nothing. One is chosen when the program first enters graphics mode, from what the
// environment offers; the programs never know which one runs.
#pragma once

#include <memory>
#include <string>

namespace platform {

// How a wait for input ended: the input is there (or its end, or an error a read will report),
// the time was up, or the user closed the window while the program waited.
enum class Waited { input, time_up, closed };

// The input of wait_for_input that stands for the keyboard: a key pending.
inline constexpr int KEYBOARD = -1;

class Presenter {
  public:
    virtual ~Presenter() = default;
    // The adapter entered mode 13h (frame cleared, default palette).
    virtual void enter_graphics() = 0;
    // The adapter returned to text mode: close the window / leave the alternate screen.
    virtual void leave_graphics() = 0;
    // Frame rows were written: redraw them, paced so a full screen of rows takes about a second.
    virtual void rows_written(int first_row, int row_count) = 0;
    // Takes one key, waiting for it (keyboard.h).
    virtual int wait_key() = 0;
    // Whether a key is pending, without taking it and without waiting: a look that also draws
    // what changed and handles the events already there.
    virtual bool key_pending() = 0;
    // Keeps the screen and the keys alive while the program waits for input (keyboard.h).
    virtual Waited wait_for_input(int fd, int timeout_ms) = 0;
};

enum class PresenterKind { none, terminal, window };

// What the environment offers: a window when a display server is reachable (DISPLAY or
// WAYLAND_DISPLAY set, and SDL_VIDEODRIVER not offscreen, dummy or evdev); else the terminal
// when the keys' input (standard input, see take_keys_from_terminal) and standard output are
// both a terminal (not TERM=dumb, not in the background); else none.
PresenterKind choose_presenter_kind();

// The facts the choice rests on (null pointers for unset variables).
struct PresenterEnvironment {
    const char* display = nullptr;          // DISPLAY
    const char* wayland_display = nullptr;  // WAYLAND_DISPLAY
    const char* sdl_videodriver = nullptr;  // SDL_VIDEODRIVER
    const char* term = nullptr;             // TERM
    bool keys_from_terminal = false;        // standard input (or the keys' terminal) is one
    bool stdout_is_terminal = false;
    bool in_foreground = false;  // the terminal's foreground process group is ours
};
PresenterEnvironment current_environment();
PresenterKind choose_presenter_kind(const PresenterEnvironment& env);
bool window_possible(const PresenterEnvironment& env);
bool terminal_possible(const PresenterEnvironment& env);
// A terminal in front of the user that says it cannot draw (TERM=dumb): nothing can be shown
// there, and the user is told so.
bool terminal_cannot_draw(const PresenterEnvironment& env);

// Makes a presenter of the given kind (the terminal presenter when a window cannot be opened,
// none when neither works).
std::unique_ptr<Presenter> make_presenter(PresenterKind kind);

// Replaces the presenter of this process (tests use this to fix one, or none). Passing nullptr
// means no presenter.
void install_presenter(std::unique_ptr<Presenter> presenter);

// The presenter in use, choosing and making it on the first call; nullptr for none. When none
// could be made only because the terminal cannot draw, one line on standard error says so.
Presenter* current_presenter();

// The presenter in use if one was already made (never chooses one); nullptr otherwise.
Presenter* active_presenter();

// For a program whose data comes on standard input (`... | pyrview /dev/stdin`): the keys come
// from the controlling terminal (/dev/tty) instead, as they do for a pager. Call before entering
// graphics mode. Nothing when standard input is a terminal itself or there is no controlling
// terminal.
void take_keys_from_terminal();

// Names the file whose picture the program shows (as typed; a copy is kept), before it enters
// graphics mode.
void set_shown_file(const char* name);

// Says that the program leaves the key that ends it unread (it only looks whether one is
// pending): in a terminal the shell reads that key next, so the terminal's hint asks for Enter.
void set_key_left_for_shell(bool left);

// What the window's title (`in_terminal` false) and the terminal's hint say: the program, the
// file (its last path component) and which key ends it, such as "pyrview photo.pyr - press any
// key to end"; in a terminal, for a key left for the shell, "press Enter to end".
std::string shown_title(bool in_terminal = false);

}  // namespace platform
