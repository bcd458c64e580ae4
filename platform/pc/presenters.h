// The presenters behind make_presenter(); only presenter.cpp makes them.
#pragma once

#include <memory>

#include "platform/pc/presenter.h"

namespace platform {

// A window on the display server; nullptr when SDL cannot open one there.
std::unique_ptr<Presenter> make_window_presenter();

// The terminal on standard input and output; nullptr when it is not a terminal.
std::unique_ptr<Presenter> make_terminal_presenter();

}  // namespace platform
