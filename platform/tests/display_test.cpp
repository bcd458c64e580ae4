// The arithmetic of showing the screen: colours, window geometry, terminal cells, pacing.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "platform/pc/display.h"
#include "platform/pc/pacing.h"
#include "platform/pc/terminal_cells.h"

namespace platform {
namespace {

// The expected values are those of shifting left by two and repeating the top two bits below: 32
// gives 128 + 2 = 130. A plain shift would leave full brightness, 63, at 252 instead of 255.
TEST(Colour, SixBitValuesSpreadOverEightBits) {
    const int expected[][2] = {{0, 0},    {1, 4},    {2, 8},    {21, 85},
                               {32, 130}, {42, 170}, {62, 251}, {63, 255}};
    for (const auto& e : expected) {
        EXPECT_EQ(dac_to_8bit(static_cast<std::uint8_t>(e[0])), e[1]) << e[0];
    }
    // Strictly rising over the whole range: no two of the 64 levels may merge into one.
    for (int v = 1; v < 64; ++v) {
        EXPECT_GT(dac_to_8bit(static_cast<std::uint8_t>(v)),
                  dac_to_8bit(static_cast<std::uint8_t>(v - 1)));
    }
}

// The mask is applied to the index before the palette lookup. Index 0x85 finds entry 0x85 (green)
// under mask 0xFF but entry 0x05 (red) under 0x7F, and 0xFF finds entry 0x0F (blue) under 0x0F.
// Each entry sets a different channel, so the colour tells which one was read.
TEST(Colour, IndexGoesThroughPixelMask) {
    VgaState s;
    s.dac[0x05][0] = 63;
    s.dac[0x85][1] = 32;
    s.dac[0x0F][2] = 21;
    s.pixel_mask = 0xFF;
    EXPECT_EQ(shown_colour(s, 0x85), (Rgb{0, 130, 0}));
    s.pixel_mask = 0x7F;
    EXPECT_EQ(shown_colour(s, 0x85), (Rgb{255, 0, 0}));
    s.pixel_mask = 0x0F;
    EXPECT_EQ(shown_colour(s, 0xFF), (Rgb{0, 0, 85}));
    Rgb all[256];
    shown_colours(s, all);
    // The whole-table form must mask too: 0x35 & 0x0F is 0x05, the red entry.
    EXPECT_EQ(all[0x35], (Rgb{255, 0, 0}));
}

// At 1000x600 the height limits the picture to 600 * 4 / 3 = 800 wide, and the 200 columns left
// over are split 100 to each side. An odd spare column goes to the right: 1001 also starts at 100,
// and 641 at 0. An empty window still yields a 1x1 picture, not an empty one.
TEST(WindowGeometry, PictureIsLargest4By3Centred) {
    struct {
        int w, h;
        Rect r;
    } cases[] = {
        {960, 720, {0, 0, 960, 720}},   {1000, 600, {100, 0, 800, 600}},
        {800, 800, {0, 100, 800, 600}}, {320, 240, {0, 0, 320, 240}},
        {641, 480, {0, 0, 640, 480}},   {1001, 600, {100, 0, 800, 600}},
        {0, 0, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fit_4_3(c.w, c.h), c.r) << c.w << "x" << c.h;
    }
}

// Each factor is the picture size over the 320x200 frame, rounded up: 960 / 320 = 3 and 720 / 200
// = 3.6, so 4. The later scaling step then only ever shrinks, unless the texture limit cuts the
// factors down: 3840x2880 would want 12 and 15, but a limit of 2048 allows 2048 / 320 = 6 and 2048
// / 200 = 10.
TEST(WindowGeometry, PrescaleReachesPictureSizeWithWholeMultiples) {
    EXPECT_EQ(prescale_factors(960, 720, 8192), (Scale{3, 4}));
    EXPECT_EQ(prescale_factors(320, 240, 8192), (Scale{1, 2}));
    EXPECT_EQ(prescale_factors(800, 600, 8192), (Scale{3, 3}));
    EXPECT_EQ(prescale_factors(100, 75, 8192), (Scale{1, 1}));
    EXPECT_EQ(prescale_factors(3840, 2880, 2048), (Scale{6, 10}));
}

// Sizes step down in whole multiples of 320x240: 1024x700 is too low for 720 rows and gets twice,
// 639x479 just misses twice and gets once. Below a single multiple the picture takes what fits:
// 200 rows give 200 * 4 / 3, rounded to 267.
TEST(WindowGeometry, OpensAtThreeTimesOrWhatFits) {
    EXPECT_EQ(initial_window_size(1920, 1080), (Size{960, 720}));
    EXPECT_EQ(initial_window_size(960, 720), (Size{960, 720}));
    EXPECT_EQ(initial_window_size(1024, 700), (Size{640, 480}));
    EXPECT_EQ(initial_window_size(639, 479), (Size{320, 240}));
    EXPECT_EQ(initial_window_size(300, 200), (Size{267, 200}));
}

// Layouts hold left and width in columns, top in rows, and height in half rows. 80x24 has 48 half
// rows, so the width is 48 * 4 / 3 = 64 and the left edge (80 - 64) / 2 = 8. At 40x50 the width
// limits: 30 half rows fill 15 rows, and (50 - 15) / 2 gives top 17.
TEST(TerminalGeometry, PictureFitsAt4By3Centred) {
    struct {
        int cols, rows;
        TerminalLayout t;
    } cases[] = {
        {80, 24, {8, 0, 64, 48}},     // as tall as the terminal
        {200, 40, {46, 0, 107, 80}},  // wide terminal: bars left and right
        {40, 50, {0, 17, 40, 30}},    // tall terminal: bars above and below
        {64, 24, {0, 0, 64, 48}},    {1, 1, {0, 0, 1, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(terminal_layout(c.cols, c.rows), c.t) << c.cols << "x" << c.rows;
    }
    // Cells as wide as tall (half cells twice as wide as tall): half the width.
    EXPECT_EQ(terminal_layout(80, 24, 0.5), (TerminalLayout{24, 0, 32, 48}));
}

TEST(TerminalGeometry, SpansCoverTheSourceWithoutGapsOrOverlap) {
    // Counts both below and above the 320 source pixels, as the picture may be shrunk or
    // stretched.
    for (int count : {1, 7, 64, 200, 320, 641}) {
        int next = 0;
        for (int i = 0; i < count; ++i) {
            Span s = source_span(i, count, FRAME_WIDTH);
            ASSERT_GE(s.end, s.begin + 1) << count << " " << i;
            ASSERT_LE(s.end, FRAME_WIDTH);
            // Spans join end to end only when there are enough pixels for all. With 641 spans over
            // 320 pixels, neighbours have to share pixels, since none may be empty.
            if (count <= FRAME_WIDTH) {
                ASSERT_EQ(s.begin, next) << count << " " << i;
            }
            next = s.end;
        }
        EXPECT_EQ(next, FRAME_WIDTH) << count;
    }
    EXPECT_EQ(source_span(0, 64, 320), (Span{0, 5}));
    EXPECT_EQ(source_span(63, 64, 320), (Span{315, 320}));
}

// Starts each test with a frame of index 0 and a palette that is black but for 1 (red), 2 (blue)
// and 3 (white).
class TerminalCells : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(frame, 0, sizeof frame);
        for (Rgb& c : colours) {
            c = Rgb{};
        }
        colours[1] = {255, 0, 0};
        colours[2] = {0, 0, 255};
        colours[3] = {255, 255, 255};
    }
    std::uint8_t frame[FRAME_SIZE];
    Rgb colours[256];
};

TEST_F(TerminalCells, UpperHalfIsTopRowLowerHalfIsBottomRowBlackOutside) {
    // Rows 0-99 red, 100-199 blue; one white pixel block in the bottom right corner.
    std::memset(frame, 1, FRAME_SIZE / 2);
    std::memset(frame + FRAME_SIZE / 2, 2, FRAME_SIZE / 2);
    for (int r = 196; r < 200; ++r) {
        std::memset(frame + r * FRAME_WIDTH + 315, 3, 5);
    }
    TerminalLayout t = terminal_layout(80, 24);  // 64 x 48 half cells from column 8
    auto grid = std::make_unique<CellGrid>();    // too large for the stack
    CellGrid& g = *grid;
    g.resize(80, 24);
    compose_cells(frame, colours, t, g);
    EXPECT_EQ(g.at(8, 0), (Cell{{255, 0, 0}, {255, 0, 0}}));
    EXPECT_EQ(g.at(71, 11), (Cell{{255, 0, 0}, {255, 0, 0}}));
    // Row 12 begins with half row 24, which starts at pixel row 24 * 200 / 48 = 100, the first
    // blue one.
    EXPECT_EQ(g.at(8, 12), (Cell{{0, 0, 255}, {0, 0, 255}}));
    // Columns 7 and 72 are the nearest ones outside the picture, which fills 8 to 71.
    EXPECT_EQ(g.at(7, 5), Cell{});
    EXPECT_EQ(g.at(72, 5), Cell{});
    // Half cell (63, 47) covers pixels 315-319 x 195-199: four white rows of five, one blue.
    EXPECT_EQ(g.at(71, 23).bottom, (Rgb{204, 204, 255}));
}

TEST_F(TerminalCells, OnlyChangedCellsAreWritten) {
    auto grids = std::make_unique<CellGrid[]>(4);  // too large for the stack
    CellGrid& wanted = grids[0];
    CellGrid& shown = grids[1];
    wanted.resize(10, 3);
    shown.resize(10, 3);
    std::string out;
    // Both grids are black and equal, yet all 30 cells are written, because none is known after
    // resize().
    append_changes(wanted, shown, true, out);
    EXPECT_NE(out.find("\x1b[1;1H"), std::string::npos);
    std::size_t blocks = 0;
    for (std::size_t p = out.find("\xE2\x96\x80"); p != std::string::npos;
         p = out.find("\xE2\x96\x80", p + 1)) {
        ++blocks;
    }
    EXPECT_EQ(blocks, 30u);

    out.clear();
    // The first call recorded what it wrote in the shown grid, so nothing is left to do.
    append_changes(wanted, shown, true, out);
    EXPECT_EQ(out, "");

    wanted.at(4, 1).top = {1, 2, 3};
    wanted.at(5, 1).top = {1, 2, 3};
    out.clear();
    append_changes(wanted, shown, true, out);
    // Neighbouring cells share one cursor move and one pair of colours. Positions count from 1, so
    // column 4 of row 1 is addressed as 2;5.
    EXPECT_EQ(out, "\x1b[2;5H\x1b[38;2;1;2;3m\x1b[48;2;0;0;0m\xE2\x96\x80\xE2\x96\x80");

    shown.forget();
    wanted.at(0, 2).bottom = {10, 20, 30};
    out.clear();
    CellGrid& one = grids[2];
    one.resize(1, 1);
    one.at(0, 0) = {{10, 10, 10}, {30, 30, 30}};
    CellGrid& one_shown = grids[3];
    one_shown.resize(1, 1);
    append_changes(one, one_shown, false, out);
    // Without UTF-8 only a background is sent, the mean of the two halves: (10 + 30 + 1) / 2 = 20.
    EXPECT_EQ(out, "\x1b[1;1H\x1b[48;2;20;20;20m ");
}

// Whatever size a terminal reports (up to 65535 x 65535 cells), the picture is drawn on a grid
// of fixed size, centred in the terminal; the cursor moves say where.
TEST_F(TerminalCells, AnyTerminalSizeIsDrawnOnAGridCentredInIt) {
    struct Size {
        int cols, rows, grid_cols, grid_rows, left, top;
    };
    const Size sizes[] = {
        {80, 24, 80, 24, 0, 0},
        {0, 0, 0, 0, 0, 0},
        {MAX_TERMINAL_COLS, MAX_TERMINAL_ROWS, MAX_TERMINAL_COLS, MAX_TERMINAL_ROWS, 0, 0},
        {MAX_TERMINAL_COLS + 3, MAX_TERMINAL_ROWS + 2, MAX_TERMINAL_COLS, MAX_TERMINAL_ROWS, 1, 1},
        {65535, 65535, MAX_TERMINAL_COLS, MAX_TERMINAL_ROWS, (65535 - MAX_TERMINAL_COLS) / 2,
         (65535 - MAX_TERMINAL_ROWS) / 2},
    };
    auto grids = std::make_unique<CellGrid[]>(2);
    for (const Size& s : sizes) {
        CellGrid& wanted = grids[0];
        CellGrid& shown = grids[1];
        // The grids are reused for every size; resize() makes all cells unknown again, so each
        // round draws in full.
        wanted.resize(s.cols, s.rows);
        shown.resize(s.cols, s.rows);
        EXPECT_EQ(wanted.cols(), s.grid_cols) << s.cols;
        EXPECT_EQ(wanted.rows(), s.grid_rows) << s.rows;
        EXPECT_EQ(wanted.left(), s.left) << s.cols;
        EXPECT_EQ(wanted.top(), s.top) << s.rows;
        std::memset(frame, 1, FRAME_SIZE);
        compose_cells(frame, colours, terminal_layout(wanted.cols(), wanted.rows()), wanted);
        std::string out;
        append_changes(wanted, shown, true, out);
        if (s.grid_cols == 0) {
            EXPECT_EQ(out, "");
            continue;
        }
        const std::string first =
            "\x1b[" + std::to_string(s.top + 1) + ";" + std::to_string(s.left + 1) + "H";
        // Searching backwards from position 0 can match only there: the output must begin with
        // this move.
        EXPECT_EQ(out.rfind(first, 0), 0u) << out.substr(0, 20);
        const std::string last_row = "\x1b[" + std::to_string(s.top + s.grid_rows) + ";";
        EXPECT_NE(out.find(last_row), std::string::npos);
        EXPECT_EQ(out.find("\x1b[" + std::to_string(s.top + s.grid_rows + 1) + ";"),
                  std::string::npos);
    }
}

// 200 rows in a second make 5 ms a row. All are reported at the same instant, so the due time has
// to add up from row to row, and one call for 200 rows must come to the same as 200 calls for one.
TEST(Pacing, FullScreenOfRowsTakesAboutASecond) {
    Pacer p;
    Pacer::Clock::time_point t0{std::chrono::seconds(100)};
    for (int i = 0; i < 200; ++i) {
        p.rows_written(1, t0);
    }
    EXPECT_EQ(p.due(), t0 + std::chrono::seconds(1));
    Pacer q;
    q.rows_written(200, t0);
    EXPECT_EQ(q.due(), t0 + std::chrono::seconds(1));
}

TEST(Pacing, SmallLatenessIsMadeUpLongPausesAreForgiven) {
    Pacer p;
    Pacer::Clock::time_point t0{std::chrono::seconds(100)};
    p.rows_written(1, t0);
    // Written 3 ms after it was due: counted from where it was due.
    p.rows_written(1, p.due() + std::chrono::milliseconds(3));
    // The first row was due at 5 ms and the second came at 8 ms; its due time is 5 + 5 = 10 ms,
    // not 13.
    EXPECT_EQ(p.due(), t0 + std::chrono::milliseconds(10));
    // After a long pause the next row is due a row's time after the pause: no rush to catch up.
    Pacer::Clock::time_point later = t0 + std::chrono::seconds(5);
    p.rows_written(1, later);
    EXPECT_EQ(p.due(), later + Pacer::ROW_TIME);
}

// A sixtieth of a second is about 16.7 ms, so 10 ms after a frame is too soon and 17 ms is enough.
// The first frame is due at once, as none has been drawn before it.
TEST(Pacing, FramesAtMostEverySixtiethOfASecond) {
    Pacer p;
    Pacer::Clock::time_point t0{std::chrono::seconds(100)};
    EXPECT_TRUE(p.frame_due(t0));
    p.frame_drawn(t0);
    EXPECT_FALSE(p.frame_due(t0 + std::chrono::milliseconds(10)));
    EXPECT_TRUE(p.frame_due(t0 + std::chrono::milliseconds(17)));
}

}  // namespace
}  // namespace platform
