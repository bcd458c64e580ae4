// The keyboard of the emulated PC. With no presenter there is nobody to press a key, so both
// calls return at once and scripts never hang.
#pragma once

namespace platform {

// Takes one key press, without echo, waiting for it if none is pending. Returns the key's code
// (0 when no key can come: no presenter, or the input is gone).
int wait_key();

// Tells whether a key press is pending, without taking it: the key stays for whoever reads the
// keyboard next (after the program ends, the shell).
bool key_pending();

}  // namespace platform
