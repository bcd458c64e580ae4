// The keyboard of the emulated PC, and the one wait of a program whose picture may be shown.
// With no presenter there is nobody to press a key, so the key calls return at once and scripts
// never hang.
#pragma once

#include "platform/pc/presenter.h"

namespace platform {

// Takes one key press, without echo, waiting for it if none is pending. Returns the key's code
// (0 when no key can come: no presenter, or the input is gone).
int wait_key();

// Tells whether a key press is pending, without taking it and without waiting: the key stays
// for whoever reads the keyboard next (after the program ends, the shell).
bool key_pending();

// The one way a program waits while its picture may be shown: until input can be read from the
// descriptor `fd` without waiting (its bytes, its end or an error), or with `fd` KEYBOARD until a
// key is pending, or until `timeout_ms` milliseconds have passed (-1: no limit). Meanwhile the
// screen and the keys stay alive: what changed is drawn, a resized terminal is drawn afresh, the
// window's events are taken (a key is kept for later, a close request ends the wait with
// Waited::closed, a display gone ends the program). With nothing shown it only waits; with no
// presenter at all a key counts as pending at once.
Waited wait_for_input(int fd, int timeout_ms);

}  // namespace platform
