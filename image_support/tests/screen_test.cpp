// The screen operations on the emulated adapter: mode switch, palette load, row copies.
#include <gtest/gtest.h>

#include <cstring>

#include "image_support/screen.h"
#include "image_support/tga_header.h"
#include "platform/pc/presenter.h"
#include "platform/pc/vga.h"

namespace {

using image_support::FRAME_WIDTH;

// The emulated adapter is put into graphics mode before each test body runs, so the tests start
// from a frame that the mode switch has just cleared.
class ScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::install_presenter(nullptr);
        // The fill has to come before the mode switch: a frame that happened to be zero already
        // would let the clearing test pass without any clearing.
        std::memset(platform::vga().frame, 0x77, sizeof platform::vga().frame);
        image_support::set_graphics_mode();
    }
};

TEST_F(ScreenTest, GraphicsModeClearsEveryRow) {
    std::uint8_t row[FRAME_WIDTH];
    for (int r = 0; r < 200; ++r) {
        // Refilling the buffer on every pass keeps zeros from the previous row from hiding a
        // get_row that copied nothing.
        std::memset(row, 0x55, sizeof row);
        image_support::get_row(row, static_cast<std::int16_t>(r), FRAME_WIDTH);
        for (std::uint8_t b : row) {
            ASSERT_EQ(b, 0) << r;
        }
    }
}

// Each component is divided by 4; entry 255 keeps the mode's default colour; the mask is FFh.
TEST_F(ScreenTest, PaletteLoadDividesByFourAndSkipsEntry255) {
    image_support::PaletteTable table;
    // Pairs of a component and its quotient by 4, rounded down: 3 gives 0, 4 gives 1, 127 gives
    // 31.
    const std::uint8_t values[][2] = {{0, 0},    {1, 0},    {2, 0},    {3, 0},
                                      {4, 1},    {127, 31}, {128, 32}, {252, 63},
                                      {253, 63}, {254, 63}, {255, 63}};
    for (std::size_t i = 0; i < 256; ++i) {
        const auto& v = values[i % std::size(values)];
        table.rgb[i][0] = v[0];
        // Green runs three pairs ahead of red, so swapped components show up: entry 1 has red 1
        // and green 4, which load as 0 and 1.
        table.rgb[i][1] = values[(i + 3) % std::size(values)][0];
        table.rgb[i][2] = 255;
    }
    // A mask other than FFh is set first, so the FFh expected below has to come from load_palette.
    platform::port_write(platform::PORT_PIXEL_MASK, 0x0F);
    image_support::load_palette(table);
    const platform::VgaState& vga = platform::vga();
    EXPECT_EQ(vga.pixel_mask, 0xFF);
    for (std::size_t i = 0; i < 255; ++i) {
        EXPECT_EQ(vga.dac[i][0], values[i % std::size(values)][1]) << i;
        EXPECT_EQ(vga.dac[i][1], values[(i + 3) % std::size(values)][1]) << i;
        EXPECT_EQ(vga.dac[i][2], 63) << i;
    }
    // The table holds 2, 127, 255 for entry 255, which would load as 0, 31, 63 if the entry were
    // not skipped.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(vga.dac[255][c], platform::default_mode13_palette()[255][c]);
    }
}

TEST_F(ScreenTest, PutRowTouchesOnlyItsColumns) {
    std::uint8_t data[FRAME_WIDTH];
    for (int i = 0; i < FRAME_WIDTH; ++i) {
        // Neighbouring columns get different values, so a copy shifted sideways does not match.
        data[i] = static_cast<std::uint8_t>(i * 3 + 1);
    }
    image_support::put_row(data, 5, 100);
    // A count of 0 has to leave row 6 as the mode switch cleared it; the scan below covers that
    // row.
    image_support::put_row(data, 6, 0);
    image_support::put_row(data, 7, -4);
    const std::uint8_t* frame = platform::frame_memory();
    for (int i = 0; i < 3 * FRAME_WIDTH; ++i) {
        // The scan starts at row 4. With i = 420 it is at row 5, column 100, the first column past
        // the copied ones.
        const int row = 4 + i / FRAME_WIDTH;
        const int col = i % FRAME_WIDTH;
        const std::uint8_t expected = (row == 5 && col < 100) ? data[col] : 0;
        ASSERT_EQ(frame[4 * FRAME_WIDTH + i], expected) << row << "," << col;
    }
    std::uint8_t back[FRAME_WIDTH] = {};
    image_support::get_row(back, 5, 100);
    EXPECT_EQ(std::memcmp(back, data, 100), 0);
}

// Rows outside 0-199 and columns from 320 on fall outside the frame: nothing else is touched.
TEST_F(ScreenTest, CopiesOutsideTheFrameAreDropped) {
    // The buffer is longer than a row, so a count of 400 stays within it and only exceeds the
    // frame.
    std::uint8_t data[400];
    std::memset(data, 0xAB, sizeof data);
    image_support::put_row(data, -1, 320);
    image_support::put_row(data, 200, 320);
    image_support::put_row(data, 32767, 320);
    const std::uint8_t* frame = platform::frame_memory();
    for (int i = 0; i < platform::FRAME_SIZE; ++i) {
        ASSERT_EQ(frame[i], 0) << i;
    }
    // On the last row the 80 surplus columns have no following row to land in; they would run past
    // the end of the frame.
    image_support::put_row(data, 199, 400);
    std::uint8_t back[400];
    // 11h differs from both the pixels and the cleared frame, so the check can tell bytes get_row
    // left alone from bytes it filled with zeros.
    std::memset(back, 0x11, sizeof back);
    image_support::get_row(back, 199, 400);
    for (int i = 0; i < 400; ++i) {
        ASSERT_EQ(back[i], i < FRAME_WIDTH ? 0xAB : 0x11) << i;
    }
    std::memset(back, 0x11, sizeof back);
    image_support::get_row(back, 200, 320);
    image_support::get_row(back, -5, 320);
    EXPECT_EQ(back[0], 0x11);
}

}  // namespace
