// What a person sees of a program, for tests: a private X server with screenshots and keys
// (x_server.h, xwd.h), a private tmux server whose pane is read back cell by cell with its
// colours (tmux.h, sgr.h), and programs started in the background (process.h).
#pragma once

#include "tests/support/process.h"
#include "tests/support/rgb.h"
#include "tests/support/sgr.h"
#include "tests/support/tmux.h"
#include "tests/support/x_server.h"
#include "tests/support/xwd.h"
