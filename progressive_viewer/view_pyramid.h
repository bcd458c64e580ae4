// The progressive viewer: a pyramid file shown coarse rows first, then refined in three passes
// to the exact image, on the emulated screen.
#pragma once

#include <cstdint>
#include <cstdio>

#include "image_support/image_failure.h"
#include "image_support/image_hints.h"

namespace progressive_viewer {

// Called after each of the four passes (pass = 1 .. 4) has run over all groups, while the screen
// shows that pass's picture. Drawing is unchanged by it; it only gets to look.
struct PassHook {
    void (*after_pass)(int pass, void* context) = nullptr;
    void* context = nullptr;
};

// Applies one difference row to an upper and a lower row, in place: column by column, the
// difference byte d (signed) moves the upper byte up by d / 2 (truncated) and the lower byte down
// by as much, and an odd d adds its remaining 1 to the upper byte when d >= 0, else to the lower.
void refine_rows(const std::uint8_t* difference, std::uint8_t* upper, std::uint8_t* lower,
                 std::int16_t width);

// The four passes over the pixel rows, with `file` standing at the first of them: each step
// reads the next `row_width` bytes into `difference` (at least `row_width` bytes; a read the file
// cannot fill keeps the bytes it held) and draws; (row_count + 3) / 4 groups. Returns how many
// pixel bytes were read.
std::uint32_t draw_passes(std::FILE* file, std::uint16_t row_width, std::uint16_t row_count,
                          std::uint8_t* difference, const PassHook& hook);

// Reads the header, the colour map and the rows from `file`, drawing as it goes, and notes the
// header in `run`. Neither closes the file nor leaves graphics mode. Returns short_header
// (nothing drawn) or pixels_short (the file ended before every row was read), which end the run
// with a reason on standard error and status 1 after the picture was shown as far as it goes.
// An image wider than 320 or taller than 200 is refused through image_support::fatal before any
// row is read. Without a run: one of its own.
image_support::ImageFailure view_pyramid(std::FILE* file, image_support::ImageRun& run,
                                         const PassHook& hook);
image_support::ImageFailure view_pyramid(std::FILE* file);
image_support::ImageFailure view_pyramid(std::FILE* file, const PassHook& hook);

// The whole program; returns the exit status.
int run_viewer(int argc, char** argv, image_support::ImageRun& run);

}  // namespace progressive_viewer
