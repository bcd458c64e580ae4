// Reading a file that is still arriving (a pipe, a FIFO, a terminal, a socket) while the screen
// shows what has come so far.
//
// A read from such an input waits until its bytes come, and meanwhile the program cannot redraw:
// rows it wrote just before would stay off the screen, and a window would not repaint, until
// the next bytes came. So the program first asks for no read-ahead (read_as_it_arrives), then
// calls wait_for_input before each read: it returns once bytes are there (or the writer is
// gone), keeping the screen up to date until then.
#pragma once

#include <cstdio>

namespace platform {

// True when `input` is a pipe, FIFO, terminal or socket: bytes come when a writer sends them.
bool is_live_input(std::FILE* input);

// For a live input: no buffering in the stream, so that what it holds is what the descriptor
// says. Call right after opening, before any read. Nothing for other inputs.
void read_as_it_arrives(std::FILE* input);

// For a live input while a presenter shows the screen: waits until the next read would not
// wait, redrawing and handling the presenter's events meanwhile. Returns at once for other
// inputs and when nothing is shown.
void wait_for_input(std::FILE* input);

}  // namespace platform
