// The display a program shows on can go away under it: the X server ends, the connection is
// killed (xkill), someone else destroys the window. The program cannot go on then: nobody sees
// the picture, and the key that would end it can no longer come. It ends at once, without
// touching the display again: the outputs still being written are removed and the terminal is
// put back (the cleanups of platform/os/signals.h, as after a fatal signal), one line on standard
// error says why, and the status is 1. An output already complete stays.
#pragma once

namespace platform {

// Ends the program as above; `reason` says what happened to the display.
[[noreturn]] void end_for_lost_display(const char* reason) noexcept;

// Takes over the error handlers of libX11, as the window's library loaded it, so that a broken
// connection or a request the server refuses (the window is gone) ends the program through
// end_for_lost_display() rather than through exit(), whose cleanups would talk to the dead
// connection again. False when libX11 is not loaded in this process.
bool watch_x11_connection();

// The X id of the window now shown (0: none), so that a refused request on it is told as the
// window being gone.
void note_x11_window(unsigned long window);

}  // namespace platform
