/*
 * Keeps one emulated adapter, whose single state vga returns, and changes it through mode sets and
 * port writes. Palette data goes in at a write position that advances by itself: an index write
 * chooses the entry and the colours follow. Frame memory is written directly through a pointer, so
 * the presenter, if one is installed, hears of new pixels only when frame_rows_written is called
 * after them.
 */
#include "platform/vga.h"

#include <cstring>

#include "platform/presenter.h"

namespace platform {

VgaState& vga() {
    static VgaState state;
    return state;
}

const std::uint8_t (&default_mode13_palette())[256][3] {
    // Placeholder until the real table is in: a grey ramp.
    static const auto table = [] {
        struct T {
            std::uint8_t v[256][3];
        } t{};
        for (int i = 0; i < 256; ++i) {
            for (int c = 0; c < 3; ++c) {
                t.v[i][c] = static_cast<std::uint8_t>(i >> 2);
            }
        }
        return t;
    }();
    return table.v;
}

void set_video_mode(std::uint8_t mode) {
    VgaState& s = vga();
    s.mode = mode;
    // The state is complete before the presenter is told, so enter_graphics finds the frame
    // cleared and the palette loaded. Any other mode leaves frame, palette and mask as they were.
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
    } else if (Presenter* p = current_presenter()) {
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
            // After blue the position moves to the red of the next entry. The version rises with
            // every data write, so one full colour raises it by three.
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

std::uint8_t* frame_memory() { return vga().frame; }

void frame_rows_written(int first_row, int row_count) {
    if (Presenter* p = current_presenter()) {
        p->rows_written(first_row, row_count);
    }
}

}  // namespace platform
