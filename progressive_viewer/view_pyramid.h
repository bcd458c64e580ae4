// The progressive viewer: a pyramid file shown coarse rows first, then refined in three passes
// to the exact image, on the emulated screen.
#pragma once

#include <cstdint>
#include <cstdio>

namespace progressive_viewer {

// What view_pyramid tells run_viewer: anything but `none` ends the run with a reason on standard
// error and status 1, after the picture was shown as far as it goes.
enum class ViewProblem {
    none,
    short_header,  // fewer than 18 header bytes: nothing drawn
    rows_short,    // the file ended before every row was read
};

// Applies one difference row to an upper and a lower row, in place.
void refine_rows(const std::uint8_t* difference, std::uint8_t* upper, std::uint8_t* lower,
                 std::int16_t width);

// Reads the header, the colour map and the rows from `file`, drawing as it goes. Neither closes
// the file nor leaves graphics mode.
ViewProblem view_pyramid(std::FILE* file);

// The whole program; returns the exit status.
int run_viewer(int argc, char** argv);

}  // namespace progressive_viewer
