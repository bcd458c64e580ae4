// What the screen should show, worked out from the files alone: the colours a colour-mapped
// image's pixels are shown in, the 320 x 200 screen a run ends with, and how that screen looks
// in a 4:3 window and on terminal cells.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/display_harness.h"

namespace shown_test {

// The display harness (tests/support) is this namespace's vocabulary: Rgb, Screenshot, XServer,
// Tmux and the rest.
using namespace test_support;

constexpr int FRAME_W = 320;
constexpr int FRAME_H = 200;

// A file with an 18-byte image header, a 24-bit colour map of 256 entries from index 0 and then
// rows of one byte per pixel: a raw colour-mapped image, or what the encoders write.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::array<Rgb, 256> shown{};    // the colour a pixel of each value is shown in
    std::vector<std::uint8_t> rows;  // the pixel rows as the file holds them
    std::string error;               // why the file could not be read; empty when it was
};
IndexedImage read_indexed_image(const std::string& bytes);

// 320 x 200 colours, row by row.
struct Picture {
    std::vector<Rgb> px = std::vector<Rgb>(FRAME_W * FRAME_H);
    Rgb& at(int x, int y) { return px[static_cast<std::size_t>(y * FRAME_W + x)]; }
    const Rgb& at(int x, int y) const { return px[static_cast<std::size_t>(y * FRAME_W + x)]; }
};

// The screen once the image's rows are on screen rows 0, 1, ... in file order: the rest of the
// screen keeps pixel value 0 (the cleared frame), shown in the image's colour 0.
Picture screen_of(const IndexedImage& image);

// The viewer's screen after its first pass over a pyramid file: each group's coarse row (file
// row k) on screen rows 4k to 4k + 3.
Picture coarse_screen_of(const IndexedImage& pyramid);

// An encoder's screen once it has transformed the first `rows` rows of its image (a multiple of
// 4), for `written`, the file it writes in the end: each of the four bands of written's rows
// filled from its top for rows / 4 rows, the rest still cleared.
Picture bands_filling(const IndexedImage& written, int rows);

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};
// The largest 4:3 picture centred in a window of w x h.
Rect picture_in_window(int w, int h);

// The colour a window screenshot shows at the middle of screen pixel (x, y).
Rgb shown_in_window(const Screenshot& shot, const Rect& picture, int x, int y);

// Whether screen row `row` as shown matches `expected` at every `step`-th column.
bool window_row_matches(const Screenshot& shot, const Rect& picture, const Picture& expected,
                        int row, int step = 4, int tolerance = 1);

// The rows of the whole screen that do not match, as text (empty when all do).
std::string window_mismatches(const Screenshot& shot, const Rect& picture, const Picture& expected,
                              int step = 4, int tolerance = 1);

// The cells an 80 x 24 terminal shows of the screen: the picture is 64 cells wide from column 8,
// each cell an upper-half block whose foreground is the average colour of the screen pixels
// under its upper half and whose background that of its lower half.
struct TerminalCell {
    Rgb upper;
    Rgb lower;
};
constexpr int TERM_COLS = 80;
constexpr int TERM_ROWS = 24;
constexpr int TERM_PICTURE_LEFT = 8;
constexpr int TERM_PICTURE_COLS = 64;
std::vector<std::vector<TerminalCell>> terminal_cells_of(const Picture& picture);

// The cells of a captured 80 x 24 pane that differ from `expected` (by more than `tolerance`
// in a component, or not an upper-half block), as text; empty when all match.
std::string terminal_mismatches(const CellRows& pane,
                                const std::vector<std::vector<TerminalCell>>& expected,
                                int tolerance = 1);

// The title of the window in which `program` shows the file `path`.
std::string window_title(const std::string& program, const std::string& path);

// A terminal that says it takes 24-bit colour, as the environment of a Tmux.
const std::vector<std::string> TRUECOLOR = {"COLORTERM=truecolor"};

// Takes screenshots of window `id` until two in a row, some 200 ms apart, are alike and show
// `expected` (the drawing has ended), or `seconds` have passed; each shot is handed to `look`
// too. A window may be made afresh as it opens (a new id): when `id` is gone, the window titled
// `name` is looked up again into `id`. `last` is the last shot and `problems` what it got
// wrong; true when the picture came.
bool wait_for_window_picture(const XServer& x, std::string& id, const std::string& name,
                             const test_support::TempDir& dir, const Picture& expected,
                             double seconds, Screenshot& last, std::string& problems,
                             const std::function<void(const Screenshot&)>& look = {});

// Captures the pane until the terminal shows `expected` on the alternate screen, or `seconds`
// have passed; `problems` says what the last capture got wrong.
bool wait_for_terminal_picture(Tmux& tmux, const Picture& expected, double seconds,
                               std::string& problems);

}  // namespace shown_test
