// Asks a window on an X display to close, as a window manager does when its close button is
// clicked (a WM_DELETE_WINDOW message). Kept apart: the X headers' macros clash with others.
#pragma once

#include <string>

namespace platform_test {

bool ask_window_to_close(const std::string& display, unsigned long window);

}  // namespace platform_test
