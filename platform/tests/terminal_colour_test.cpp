// The colours a terminal is given: its depth from its own signals, the nearest palette entries,
// the escape sequences of each depth, and where the hint goes beside the picture.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "platform/pc/display.h"
#include "platform/pc/terminal_cells.h"

namespace platform {

// Found by the test framework next to TextLine.
void PrintTo(const TextLine& l, std::ostream* os);
// This stands outside the unnamed namespace because the test framework finds it by
// argument-dependent lookup in the namespace of TextLine. Without it a failed comparison would not
// show column, row and text in this form.
void PrintTo(const TextLine& l, std::ostream* os) {
    *os << "(" << l.col << "," << l.row << " \"" << l.text << "\")";
}

namespace {

// One pair of signals and the depth expected from it. A null pointer stands for a variable that is
// not set, an empty string for one set to nothing.
struct DepthCase {
    const char* name;
    const char* colorterm;
    const char* term;
    ColourDepth depth;
};
void PrintTo(const DepthCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminalDepth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(TerminalDepth, IsTakenFromColortermThenTerm) {
    EXPECT_EQ(colour_depth(GetParam().colorterm, GetParam().term), GetParam().depth);
}

// COLORTERM is asked first: truecolor or 24bit gives direct colour even when TERM is linux. Any
// other value here leaves the choice to TERM, where a 256color name gives the palette and the
// rest, a missing TERM included, the 16 basic colours. Each name becomes part of a test name, so
// it must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Signals, TerminalDepth,
    ::testing::Values(DepthCase{"Truecolor", "truecolor", "xterm-256color", ColourDepth::direct},
                      DepthCase{"TwentyFourBit", "24bit", "xterm", ColourDepth::direct},
                      DepthCase{"TruecolorOnTheConsole", "truecolor", "linux", ColourDepth::direct},
                      DepthCase{"Xterm256", nullptr, "xterm-256color", ColourDepth::palette256},
                      DepthCase{"Tmux256", "", "tmux-256color", ColourDepth::palette256},
                      DepthCase{"OtherColorterm", "yes", "screen-256color",
                                ColourDepth::palette256},
                      DepthCase{"LinuxConsole", nullptr, "linux", ColourDepth::basic16},
                      DepthCase{"PlainXterm", nullptr, "xterm", ColourDepth::basic16},
                      DepthCase{"PlainScreen", "", "screen", ColourDepth::basic16},
                      DepthCase{"NoTerm", nullptr, nullptr, ColourDepth::basic16}),
    [](const ::testing::TestParamInfo<DepthCase>& p) { return std::string(p.param.name); });

struct NearestCase {
    Rgb colour;
    int entry;
};

TEST(TerminalPalette, NearestOfTheCubeAndTheGreyRamp) {
    // Entries 16 to 231 are a cube with the levels 0, 95, 135, 175, 215 and 255, numbered 16 + 36r
    // + 6g + b; 232 to 255 are greys of 8 + 10i. So {95, 135, 175} gives 16 + 36 + 12 + 3 = 67. A
    // dark red may lie nearer to a grey: from {40, 0, 0} the squared distance is 1132 to grey 18
    // (entry 233), but 1600 to black and 3025 to {95, 0, 0}.
    const NearestCase cases[] = {
        {{0, 0, 0}, 16},        {{255, 255, 255}, 231}, {{255, 0, 0}, 196},
        {{0, 0, 255}, 21},      {{95, 135, 175}, 67},   {{40, 0, 0}, 233},
        {{60, 0, 0}, 52},       {{128, 128, 128}, 244}, {{8, 8, 8}, 232},
        {{238, 238, 238}, 255}, {{100, 100, 100}, 241}, {{130, 0, 0}, 88},
    };
    for (const NearestCase& c : cases) {
        EXPECT_EQ(nearest_entry(c.colour, ColourDepth::palette256), c.entry)
            << int{c.colour.r} << "," << int{c.colour.g} << "," << int{c.colour.b};
    }
    EXPECT_EQ(entry_colour(67, ColourDepth::palette256), (Rgb{95, 135, 175}));
    EXPECT_EQ(entry_colour(244, ColourDepth::palette256), (Rgb{128, 128, 128}));
    // Every entry used is its own nearest: what was shown once is shown again unchanged.
    for (int i = 16; i < 256; ++i) {
        // The ramp's values all end in 8 and no cube level does, so no two of these entries share
        // a colour and the match is unique.
        EXPECT_EQ(nearest_entry(entry_colour(i, ColourDepth::palette256), ColourDepth::palette256),
                  i);
    }
}

TEST(TerminalPalette, NearestOfTheSixteenBasicColours) {
    // In squared distance {200, 10, 10} is 1100 from dark red {170, 0, 0} and 14275 from bright
    // red {255, 85, 85}, hence entry 1 and not 9.
    const NearestCase cases[] = {
        {{0, 0, 0}, 0},       {{200, 10, 10}, 1},    {{0, 160, 0}, 2},  {{170, 85, 0}, 3},
        {{0, 0, 130}, 4},     {{170, 170, 170}, 7},  {{90, 90, 90}, 8}, {{255, 80, 80}, 9},
        {{255, 255, 90}, 11}, {{255, 255, 255}, 15},
    };
    for (const NearestCase& c : cases) {
        EXPECT_EQ(nearest_entry(c.colour, ColourDepth::basic16), c.entry)
            << int{c.colour.r} << "," << int{c.colour.g} << "," << int{c.colour.b};
    }
    EXPECT_EQ(terminal_colour({200, 10, 10}, ColourDepth::basic16), (Rgb{170, 0, 0}));
    EXPECT_EQ(terminal_colour({200, 10, 10}, ColourDepth::direct), (Rgb{200, 10, 10}));
}

TEST(TerminalPalette, EachDepthHasItsOwnSequences) {
    // Layer 38 is the foreground and 48 the background. In 16 colours, entries 0 to 7 become 30 to
    // 37 and 8 to 15 become 90 to 97, with 10 added for the background: dark grey, entry 8, gives
    // 90 + 10 = 100.
    struct {
        int layer;
        Rgb colour;
        ColourDepth depth;
        const char* sequence;
    } cases[] = {
        {38, {1, 2, 3}, ColourDepth::direct, "\x1b[38;2;1;2;3m"},
        {48, {255, 0, 0}, ColourDepth::palette256, "\x1b[48;5;196m"},
        {38, {128, 128, 128}, ColourDepth::palette256, "\x1b[38;5;244m"},
        {38, {170, 0, 0}, ColourDepth::basic16, "\x1b[31m"},
        {48, {170, 0, 0}, ColourDepth::basic16, "\x1b[41m"},
        {38, {255, 255, 255}, ColourDepth::basic16, "\x1b[97m"},
        {48, {85, 85, 85}, ColourDepth::basic16, "\x1b[100m"},
    };
    for (const auto& c : cases) {
        std::string out;
        append_colour(out, c.layer, c.colour, c.depth);
        EXPECT_EQ(out, c.sequence);
    }
    // A whole grid in 16 colours: the cells hold the colours shown, the codes follow them.
    std::uint8_t frame[FRAME_SIZE] = {};
    Rgb colours[256] = {};
    // The frame is all zeros, so every pixel of the picture takes this one colour.
    colours[0] = {200, 10, 10};
    auto grids = std::make_unique<CellGrid[]>(2);  // too large for the stack
    CellGrid& wanted = grids[0];
    CellGrid& shown = grids[1];
    wanted.resize(2, 1);
    shown.resize(2, 1);
    compose_cells(frame, colours, TerminalLayout{0, 0, 1, 2}, wanted, ColourDepth::basic16);
    EXPECT_EQ(wanted.at(0, 0), (Cell{{170, 0, 0}, {170, 0, 0}}));
    std::string out;
    append_changes(wanted, shown, true, out, ColourDepth::basic16);
    // The cursor is placed once, counting from 1, and moves on by itself after each character. The
    // upper half block shows the foreground above and the background below, so one cell holds two
    // colours. The second cell lies outside the picture and is black.
    EXPECT_EQ(out, "\x1b[1;1H\x1b[31m\x1b[41m\xE2\x96\x80\x1b[30m\x1b[40m\xE2\x96\x80");
}

struct HintCase {
    const char* name;
    int cols;
    int rows;
    const char* text;
    // Empty when no hint is expected at all.
    std::vector<TextLine> lines;
};
void PrintTo(const HintCase& c, std::ostream* os) {
    *os << c.name;
}

class Hint : public ::testing::TestWithParam<HintCase> {};

TEST_P(Hint, GoesWhereThePictureLeavesRoom) {
    const HintCase& c = GetParam();
    EXPECT_EQ(place_hint(c.text, c.cols, c.rows, terminal_layout(c.cols, c.rows)), c.lines);
}

// Columns and rows count from 0. On 80 columns, 36 characters start at (80 - 36) / 2 = 22; on 20
// columns, 17 characters stay and three dots fill the rest. The right margin keeps a free column
// on each side, so 18 cells leave 16 for text, columns 83 to 98. Words wrap at that width, and a
// longer word is cut there without dots.
INSTANTIATE_TEST_SUITE_P(
    Terminals, Hint,
    ::testing::Values(
        // 80 x 24: the picture takes every row, and the margins are 8 cells.
        HintCase{"NoRoom", 80, 24, "pyrview a.pyr - press any key to end", {}},
        // 80 x 40: 30 rows of picture from row 5; the hint centred on the last row.
        HintCase{"RowBelow",
                 80,
                 40,
                 "pyrview a.pyr - press any key to end",
                 {{22, 39, "pyrview a.pyr - press any key to end"}}},
        HintCase{"RowBelowCutShort",
                 20,
                 40,
                 "pyrview photo.pyr - press any key",
                 {{0, 39, "pyrview photo.pyr..."}}},
        // 100 x 24: the picture from column 18 to 81; a margin of 18 cells on the right.
        HintCase{"RightMargin",
                 100,
                 24,
                 "pyrview a.pyr - press any key to end",
                 {{83, 0, "pyrview a.pyr -"}, {83, 1, "press any key to"}, {83, 2, "end"}}},
        HintCase{"LongWordCut",
                 100,
                 24,
                 "pyrview a-very-long-file-name.pyr",
                 {{83, 0, "pyrview"}, {83, 1, "a-very-long-file"}}},
        // 86 x 24: a margin of 11 cells, too narrow.
        HintCase{"NarrowMargin", 86, 24, "pyrview a.pyr", {}}),
    [](const ::testing::TestParamInfo<HintCase>& p) { return std::string(p.param.name); });

TEST(Hint, ControlCharactersAndBytesBeyondAsciiArePrintedSafely) {
    // Each control byte becomes one question mark and the rest of its sequence stays as plain
    // text. With false, each byte beyond ASCII is replaced too, so the two bytes of one accented
    // letter give two marks.
    EXPECT_EQ(printable("a\x1b[2Jb\x7f", true), "a?[2Jb?");
    EXPECT_EQ(printable("caf\xC3\xA9", true), "caf\xC3\xA9");
    EXPECT_EQ(printable("caf\xC3\xA9", false), "caf??");
    // A UTF-8 character takes one cell.
    EXPECT_EQ(place_hint("caf\xC3\xA9", 4, 40, terminal_layout(4, 40)),
              (std::vector<TextLine>{{0, 39, "caf\xC3\xA9"}}));
}

}  // namespace
}  // namespace platform
