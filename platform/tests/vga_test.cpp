// The emulated adapter itself: the effects of the mode set, the palette ports and frame memory.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include "platform/pc/presenter.h"
#include "platform/pc/vga.h"

namespace platform {
namespace {

class VgaTest : public ::testing::Test {
  protected:
    // The adapter is one object for the whole process, so every test here starts by putting it
    // back to its initial values; otherwise the mode, palette or write position of an earlier test
    // would remain.
    void SetUp() override {
        install_presenter(nullptr);  // nothing shown, nothing paced
        vga() = VgaState{};
    }
    static void write_data(std::initializer_list<int> values) {
        for (int v : values) {
            port_write(PORT_PALETTE_DATA, static_cast<std::uint8_t>(v));
        }
    }
};

TEST_F(VgaTest, Mode13hClearsFrameLoadsDefaultPaletteAndMask) {
    VgaState& s = vga();
    // Frame, palette and mask first get values that the mode set must replace, so a step left out
    // of it would show.
    std::memset(s.frame, 0xA5, sizeof s.frame);
    std::memset(s.dac, 7, sizeof s.dac);
    s.pixel_mask = 0x0F;
    set_video_mode(MODE_GRAPHICS);
    EXPECT_EQ(s.mode, MODE_GRAPHICS);
    for (int i = 0; i < FRAME_SIZE; ++i) {
        // ASSERT stops at the first wrong byte, where EXPECT could report thousands.
        ASSERT_EQ(s.frame[i], 0) << "byte " << i;
    }
    EXPECT_EQ(std::memcmp(s.dac, default_mode13_palette(), sizeof s.dac), 0);
    EXPECT_EQ(s.pixel_mask, 0xFF);
}

TEST_F(VgaTest, Mode03hIsTextAndLeavesPaletteRegisters) {
    set_video_mode(MODE_GRAPHICS);
    // This differs from the 0xFF that graphics mode loads, so a reset by the text mode would show.
    port_write(PORT_PIXEL_MASK, 0x3F);
    set_video_mode(MODE_TEXT);
    EXPECT_EQ(vga().mode, MODE_TEXT);
    EXPECT_EQ(vga().pixel_mask, 0x3F);
}

TEST_F(VgaTest, DataWritesFillRedGreenBlueKeepLowSixBitsAndAdvance) {
    set_video_mode(MODE_GRAPHICS);
    port_write(PORT_PALETTE_WRITE_INDEX, 10);
    // Seven values fill entries 10 and 11 and only the red of 12. With six bits kept, 0xFF gives
    // 0x3F, 0x40 gives 0 and 200 gives 8.
    write_data({0xFF, 0x40, 0x3F, 1, 2, 3, 200});
    const VgaState& s = vga();
    EXPECT_EQ(s.dac[10][0], 0x3F);
    EXPECT_EQ(s.dac[10][1], 0x00);
    EXPECT_EQ(s.dac[10][2], 0x3F);
    EXPECT_EQ(s.dac[11][0], 1);
    EXPECT_EQ(s.dac[11][1], 2);
    EXPECT_EQ(s.dac[11][2], 3);
    EXPECT_EQ(s.dac[12][0], 200 & 0x3F);  // a started entry keeps the rest of its colour
    EXPECT_EQ(s.dac[12][1], default_mode13_palette()[12][1]);
    EXPECT_EQ(s.dac[9][0], default_mode13_palette()[9][0]);
}

TEST_F(VgaTest, IndexWriteRestartsAtRedAndIndexWrapsAfter255) {
    set_video_mode(MODE_GRAPHICS);
    port_write(PORT_PALETTE_WRITE_INDEX, 20);
    // Entry 20 is left with its blue unwritten. If the next index write did not go back to red,
    // the value 1 would land in the blue of entry 255. The six values after it fill entry 255 and
    // then entry 0.
    write_data({5, 6});
    port_write(PORT_PALETTE_WRITE_INDEX, 255);
    write_data({1, 2, 3, 4, 5, 6});
    const VgaState& s = vga();
    EXPECT_EQ(s.dac[20][0], 5);
    EXPECT_EQ(s.dac[20][1], 6);
    EXPECT_EQ(s.dac[255][0], 1);
    EXPECT_EQ(s.dac[255][2], 3);
    EXPECT_EQ(s.dac[0][0], 4);
    EXPECT_EQ(s.dac[0][2], 6);
}

TEST_F(VgaTest, PixelMaskPortAndOtherPortsIgnored) {
    set_video_mode(MODE_GRAPHICS);
    port_write(PORT_PIXEL_MASK, 0x81);
    EXPECT_EQ(vga().pixel_mask, 0x81);
    // The copy includes the palette version, so an ignored port must not raise that either.
    VgaState before = vga();
    port_write(0x3C7, 5);
    port_write(0x3DA, 5);
    EXPECT_EQ(std::memcmp(&before, &vga(), sizeof before), 0);
}

TEST_F(VgaTest, FrameMemoryReadsBackWhatWasWritten) {
    set_video_mode(MODE_GRAPHICS);
    std::uint8_t* f = frame_memory();
    ASSERT_EQ(f, vga().frame);
    for (int i = 0; i < FRAME_SIZE; ++i) {
        // Row r starts with 193r modulo 256, which differs for each of the 200 rows, so rows that
        // were swapped or repeated would be noticed.
        f[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
    }
    frame_rows_written(0, FRAME_HEIGHT);
    for (int i = 0; i < FRAME_SIZE; ++i) {
        ASSERT_EQ(f[i], static_cast<std::uint8_t>(i * 7 + i / 320)) << "byte " << i;
    }
}

// A palette index and the colour expected there, each channel in the adapter's range of 0 to 63.
struct Entry {
    int index;
    int r, g, b;
};
void PrintTo(const Entry& e, std::ostream* os) {
    *os << "entry " << e.index;
}

class DefaultPaletteTest : public ::testing::TestWithParam<Entry> {};

TEST_P(DefaultPaletteTest, EntryHasStandardColour) {
    const Entry& e = GetParam();
    const std::uint8_t* c = default_mode13_palette()[e.index];
    EXPECT_EQ(c[0], e.r);
    EXPECT_EQ(c[1], e.g);
    EXPECT_EQ(c[2], e.b);
}

// From entry 32 on there are nine groups of 24 hues, three saturations at each of three
// intensities: 32 + 9 x 24 = 248, where the closing black entries start. Each group starts at blue
// and reaches magenta after 4 entries, red after 8 and green after 16.
INSTANTIATE_TEST_SUITE_P(
    KnownEntries, DefaultPaletteTest,
    ::testing::Values(
        // The 16 text colours.
        Entry{0, 0, 0, 0}, Entry{1, 0, 0, 42}, Entry{6, 42, 21, 0}, Entry{7, 42, 42, 42},
        Entry{8, 21, 21, 21}, Entry{9, 21, 21, 63}, Entry{14, 63, 63, 21}, Entry{15, 63, 63, 63},
        // The grey ramp.
        Entry{16, 0, 0, 0}, Entry{17, 5, 5, 5}, Entry{23, 24, 24, 24}, Entry{28, 45, 45, 45},
        Entry{31, 63, 63, 63},
        // Bright, strong hues: blue, magenta, red, yellow, green, cyan and between.
        Entry{32, 0, 0, 63}, Entry{33, 16, 0, 63}, Entry{36, 63, 0, 63}, Entry{37, 63, 0, 47},
        Entry{40, 63, 0, 0}, Entry{42, 63, 31, 0}, Entry{44, 63, 63, 0}, Entry{45, 47, 63, 0},
        Entry{48, 0, 63, 0}, Entry{52, 0, 63, 63}, Entry{55, 0, 16, 63},
        // Bright, moderate and weak saturation.
        Entry{56, 31, 31, 63}, Entry{59, 55, 31, 63}, Entry{80, 45, 45, 63}, Entry{81, 49, 45, 63},
        Entry{103, 45, 49, 63},
        // Medium intensity.
        Entry{104, 0, 0, 28}, Entry{112, 28, 0, 0}, Entry{128, 14, 14, 28}, Entry{131, 24, 14, 28},
        Entry{152, 20, 20, 28}, Entry{175, 20, 22, 28},
        // Low intensity.
        Entry{176, 0, 0, 16}, Entry{190, 8, 16, 0}, Entry{200, 8, 8, 16}, Entry{224, 11, 11, 16},
        Entry{227, 15, 11, 16}, Entry{247, 11, 12, 16},
        // Black at the end.
        Entry{248, 0, 0, 0}, Entry{255, 0, 0, 0}));

// The entries listed above are samples; this goes through all 768 values. The data port keeps six
// bits, so a larger value could not be set by a program either.
TEST(DefaultPalette, EveryValueFitsSixBits) {
    for (int i = 0; i < 256; ++i) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_LE(default_mode13_palette()[i][c], 63) << i;
        }
    }
}

}  // namespace
}  // namespace platform
