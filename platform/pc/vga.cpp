#include "platform/pc/vga.h"

#include <cstring>

#include "platform/pc/presenter.h"

namespace platform {

VgaState& vga() {
    static VgaState state;
    return state;
}

namespace {

struct PaletteTable256 {
    std::uint8_t v[256][3];
};

// The five levels one hue block steps through, from its lowest to its highest value: three
// intensities (63, 28, 16), each at high, moderate and low saturation.
constexpr std::uint8_t HUE_LEVELS[9][5] = {
    {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
    {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
    {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16},
};

// The 24 hues of a block as level numbers (red, green, blue): blue, through magenta, red,
// yellow, green and cyan, back towards blue.
constexpr std::uint8_t HUE_STEPS[24][3] = {
    {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
    {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
    {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4},
};

constexpr std::uint8_t TEXT_COLOURS[16][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
    {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
};

constexpr std::uint8_t GREY_RAMP[16] = {0,  5,  8,  11, 14, 17, 20, 24,
                                        28, 32, 36, 40, 45, 50, 56, 63};

constexpr PaletteTable256 build_default_palette() {
    PaletteTable256 t{};
    for (int i = 0; i < 16; ++i) {
        for (int c = 0; c < 3; ++c) {
            t.v[i][c] = TEXT_COLOURS[i][c];
            t.v[16 + i][c] = GREY_RAMP[i];
        }
    }
    for (int block = 0; block < 9; ++block) {
        for (int hue = 0; hue < 24; ++hue) {
            for (int c = 0; c < 3; ++c) {
                t.v[32 + block * 24 + hue][c] = HUE_LEVELS[block][HUE_STEPS[hue][c]];
            }
        }
    }
    // Entries 248 to 255 stay black.
    return t;
}

constexpr PaletteTable256 DEFAULT_PALETTE = build_default_palette();

}  // namespace

const std::uint8_t (&default_mode13_palette())[256][3] {
    return DEFAULT_PALETTE.v;
}

void set_video_mode(std::uint8_t mode) {
    VgaState& s = vga();
    s.mode = mode;
    if (mode == MODE_GRAPHICS) {
        std::memset(s.frame, 0, sizeof s.frame);
        std::memcpy(s.dac, default_mode13_palette(), sizeof s.dac);
        s.pixel_mask = 0xFF;
        s.write_index = 0;
        s.write_component = 0;
        ++s.palette_version;
        if (Presenter* p = current_presenter()) {
            p->enter_graphics();
        }
    } else if (Presenter* p = active_presenter()) {
        // Text mode never starts a presenter: only one that shows graphics has anything to close.
        p->leave_graphics();
    }
}

void port_write(std::uint16_t port, std::uint8_t value) {
    VgaState& s = vga();
    switch (port) {
        case PORT_PIXEL_MASK:
            s.pixel_mask = value;
            ++s.palette_version;
            break;
        case PORT_PALETTE_WRITE_INDEX:
            s.write_index = value;
            s.write_component = 0;
            break;
        case PORT_PALETTE_DATA:
            s.dac[s.write_index][s.write_component] = static_cast<std::uint8_t>(value & 0x3F);
            if (++s.write_component == 3) {
                s.write_component = 0;
                ++s.write_index;
            }
            ++s.palette_version;
            break;
        default:
            break;
    }
}

std::uint8_t* frame_memory() {
    return vga().frame;
}

void frame_rows_written(int first_row, int row_count) {
    if (Presenter* p = active_presenter()) {
        p->rows_written(first_row, row_count);
    }
}

}  // namespace platform
