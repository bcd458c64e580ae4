/*
 * Builds expected pictures from the bytes of image files and polls a window or a terminal until
 * what it shows agrees with them. File bytes become an IndexedImage, whose rows and colours are
 * laid out as a Picture by screen_of; the coarse and half-filled variants edit a copy of the rows
 * first and then take the same path. For a window, the Picture is sampled against a screenshot;
 * for a terminal, it is averaged into cells and compared with a captured pane. Comparisons return
 * text, and empty text means a match, which the two waiting functions use as their success test.
 */
#include "tests/shown/picture_check.h"

#include <chrono>
#include <thread>

namespace shown_test {

namespace {

// Goes through unsigned char because plain char may be signed: a byte of 0xFF would otherwise
// become -1 and spoil the 16-bit values put together with | and <<.
int byte_at(const std::string& b, std::size_t i) {
    return static_cast<unsigned char>(b[i]);
}

// A 6-bit palette value as the window and the terminal show it.
int shown_intensity(int eight_bit) {
    // Drops the two low bits, then scales 0-63 back to 0-255 with rounding, so some values shift:
    // 100 gives 25 and then 101, while 255 gives 63 and 255 again.
    int v = eight_bit >> 2;
    return (v * 255 + 31) / 63;
}

}  // namespace

IndexedImage read_indexed_image(const std::string& bytes) {
    IndexedImage image;
    if (bytes.size() < 18) {
        image.error = "shorter than a header";
        return image;
    }
    int id_length = byte_at(bytes, 0);
    int first = byte_at(bytes, 3) | byte_at(bytes, 4) << 8;
    int length = byte_at(bytes, 5) | byte_at(bytes, 6) << 8;
    int entry_bits = byte_at(bytes, 7);
    image.width = byte_at(bytes, 12) | byte_at(bytes, 13) << 8;
    image.height = byte_at(bytes, 14) | byte_at(bytes, 15) << 8;
    // Of the image type only the run-length bit is tested, so type 129, as the encoders write it,
    // passes just as type 1 does.
    if (byte_at(bytes, 1) != 1 || first != 0 || length != 256 || entry_bits != 24 ||
        (byte_at(bytes, 2) & 0x08) != 0) {
        image.error = "not a raw image with 256 colours of 24 bits from index 0";
        return image;
    }
    std::size_t map = 18 + static_cast<std::size_t>(id_length);
    std::size_t pixels = map + 256 * 3;
    std::size_t size =
        static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
    // The size must match exactly, so trailing bytes are refused as well as missing ones. This is
    // what keeps every later index below width * height inside rows.
    if (bytes.size() != pixels + size) {
        image.error = "holds " + std::to_string(bytes.size()) + " bytes, not " +
                      std::to_string(pixels + size);
        return image;
    }
    for (std::size_t i = 0; i < 256; ++i) {
        std::size_t e = map + 3 * i;  // blue, green, red
        image.shown[i] =
            Rgb{shown_intensity(byte_at(bytes, e + 2)), shown_intensity(byte_at(bytes, e + 1)),
                shown_intensity(byte_at(bytes, e))};
    }
    // Only entries 0-254 are loaded into the display; 255 keeps the mode's default, black.
    image.shown[255] = Rgb{0, 0, 0};
    image.rows.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pixels), bytes.end());
    return image;
}

// Needs an image read without an error: after a size mismatch width and height are already set
// while rows is still empty. An image larger than the screen is cropped at the right and bottom.
Picture screen_of(const IndexedImage& image) {
    Picture p;
    for (int y = 0; y < FRAME_H; ++y) {
        for (int x = 0; x < FRAME_W; ++x) {
            std::uint8_t v = 0;
            if (x < image.width && y < image.height) {
                v = image.rows[static_cast<std::size_t>(y * image.width + x)];
            }
            p.at(x, y) = image.shown[v];
        }
    }
    return p;
}

Picture coarse_screen_of(const IndexedImage& pyramid) {
    IndexedImage coarse = pyramid;
    for (int y = 0; y < pyramid.height; ++y) {
        for (int x = 0; x < pyramid.width; ++x) {
            // Reads from pyramid, not from the copy: row 4 needs file row 1, which the copy has by
            // then replaced with row 0.
            coarse.rows[static_cast<std::size_t>(y * pyramid.width + x)] =
                pyramid.rows[static_cast<std::size_t>(y / 4 * pyramid.width + x)];
        }
    }
    return screen_of(coarse);
}

Picture bands_filling(const IndexedImage& written, int rows) {
    IndexedImage filling = written;
    const int band_height = written.height / 4;
    for (int y = 0; y < written.height; ++y) {
        // With height 200 and rows 40, a band is 50 rows and its first 10 stay: 0-9, 50-59,
        // 100-109 and 150-159. The test for a positive band height avoids a division by zero in
        // images under 4 rows high.
        if (band_height > 0 && y % band_height >= rows / 4) {
            for (int x = 0; x < written.width; ++x) {
                filling.rows[static_cast<std::size_t>(y * written.width + x)] = 0;
            }
        }
    }
    return screen_of(filling);
}

Rect picture_in_window(int w, int h) {
    Rect r;
    // Cross-multiplied to compare w / h with 4 / 3 in integers. A window of 800 x 500 is too wide,
    // so the height decides: the picture is 666 x 500 at x 67, y 0.
    if (w * 3 >= h * 4) {
        r.h = h;
        r.w = h * 4 / 3;
    } else {
        r.w = w;
        r.h = w * 3 / 4;
    }
    r.x = (w - r.w) / 2;
    r.y = (h - r.h) / 2;
    return r;
}

Rgb shown_in_window(const Screenshot& shot, const Rect& picture, int x, int y) {
    // The odd number 2x + 1 over twice the width picks the pixel's centre, away from edges where
    // scaling may mix neighbours. In a picture 640 wide, column 0 is read at offset 1 and column
    // 319 at 639.
    int sx = picture.x + (2 * x + 1) * picture.w / (2 * FRAME_W);
    int sy = picture.y + (2 * y + 1) * picture.h / (2 * FRAME_H);
    return shot.at(sx, sy);
}

bool window_row_matches(const Screenshot& shot, const Rect& picture, const Picture& expected,
                        int row, int step, int tolerance) {
    // Starts half a step in, so the samples lie centred in their steps: 2, 6, ... 318 for a step
    // of 4. The step must be positive or the loop would not end.
    for (int x = step / 2; x < FRAME_W; x += step) {
        if (!close_to(shown_in_window(shot, picture, x, row), expected.at(x, row), tolerance)) {
            return false;
        }
    }
    return true;
}

std::string window_mismatches(const Screenshot& shot, const Rect& picture, const Picture& expected,
                              int step, int tolerance) {
    std::string out;
    int rows = 0;
    for (int y = 0; y < FRAME_H; ++y) {
        for (int x = step / 2; x < FRAME_W; x += step) {
            Rgb seen = shown_in_window(shot, picture, x, y);
            if (!close_to(seen, expected.at(x, y), tolerance)) {
                // Counts every differing row but describes only the first five. The break below
                // leaves the row at its first wrong column, so rows counts rows and not pixels.
                if (++rows <= 5) {
                    out += "row " + std::to_string(y) + " column " + std::to_string(x) + ": " +
                           describe(seen) + " instead of " + describe(expected.at(x, y)) + "\n";
                }
                break;
            }
        }
    }
    if (rows > 5) {
        out += "... " + std::to_string(rows) + " rows differ in all\n";
    }
    return out;
}

std::vector<std::vector<TerminalCell>> terminal_cells_of(const Picture& picture) {
    const int half_rows = TERM_ROWS * 2;
    auto span = [](int i, int count, int size) {
        // Each span ends where the next begins, so no pixel is skipped or counted twice even when
        // the sizes don't divide evenly: of the 48 half rows over 200 pixel rows, number 4 covers
        // 16-19 and number 5 covers 20-24.
        return std::pair<int, int>{i * size / count, (i + 1) * size / count};
    };
    auto average = [&](int col, int half_row) {
        auto [x0, x1] = span(col, TERM_PICTURE_COLS, FRAME_W);
        auto [y0, y1] = span(half_row, half_rows, FRAME_H);
        int r = 0;
        int g = 0;
        int b = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                r += picture.at(x, y).r;
                g += picture.at(x, y).g;
                b += picture.at(x, y).b;
            }
        }
        int n = (x1 - x0) * (y1 - y0);
        // Adding n / 2 rounds to the nearest value instead of down: a sum of 50 over 20 pixels
        // gives 3.
        return Rgb{(r + n / 2) / n, (g + n / 2) / n, (b + n / 2) / n};
    };
    std::vector<std::vector<TerminalCell>> cells(TERM_ROWS);
    for (int row = 0; row < TERM_ROWS; ++row) {
        for (int col = 0; col < TERM_PICTURE_COLS; ++col) {
            cells[static_cast<std::size_t>(row)].push_back(
                TerminalCell{average(col, 2 * row), average(col, 2 * row + 1)});
        }
    }
    return cells;
}

std::string terminal_mismatches(const CellRows& pane,
                                const std::vector<std::vector<TerminalCell>>& expected,
                                int tolerance) {
    std::string out;
    int wrong = 0;
    for (std::size_t row = 0; row < expected.size(); ++row) {
        for (std::size_t col = 0; col < expected[row].size(); ++col) {
            std::size_t c = col + TERM_PICTURE_LEFT;
            const TerminalCell& want = expected[row][col];
            std::string problem;
            // Checked before the pane is indexed, so a capture with too few rows or short rows is
            // reported cell by cell.
            if (row >= pane.size() || c >= pane[row].size()) {
                problem = "missing";
            } else {
                const Cell& seen = pane[row][c];
                if (seen.ch != "\xe2\x96\x80") {
                    problem = "'" + seen.ch + "' instead of an upper-half block";
                } else if (!close_to(seen.fg, want.upper, tolerance) ||
                           !close_to(seen.bg, want.lower, tolerance)) {
                    problem = describe(seen.fg) + "/" + describe(seen.bg) + " instead of " +
                              describe(want.upper) + "/" + describe(want.lower);
                }
            }
            // The count rises only for a cell with a problem, and goes on past the five that are
            // described so that the total below is right.
            if (!problem.empty() && ++wrong <= 5) {
                out += "cell row " + std::to_string(row) + " column " + std::to_string(c) + ": " +
                       problem + "\n";
            }
        }
    }
    if (wrong > 5) {
        out += "... " + std::to_string(wrong) + " cells differ in all\n";
    }
    return out;
}

std::string window_title(const std::string& program, const std::string& path) {
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is kept.
    return program + " " + path.substr(path.find_last_of('/') + 1) + " - press any key to end";
}

bool wait_for_window_picture(const XServer& x, std::string& id, const std::string& name,
                             const test_support::TempDir& dir, const Picture& expected,
                             double seconds, Screenshot& last, std::string& problems,
                             const std::function<void(const Screenshot&)>& look) {
    // Lives outside the lambda so that each try can compare its shot with the one from the try
    // before.
    Screenshot before;
    return wait_for(
        [&] {
            last = screenshot(x, id, dir, "latest");
            if (look && !last.empty()) {
                look(last);
            }
            bool same = !last.empty() && last == before;
            // Stored even when the shot failed, so a failure between two equal shots breaks the
            // pair.
            before = last;
            if (last.empty()) {
                problems = "no screenshot of the window: " + last.error;
                id = x.window_id(name, 0);
                return false;
            }
            problems = window_mismatches(last, picture_in_window(last.w, last.h), expected);
            // A picture that matches but differs from the shot before is not accepted yet, so
            // problems can be empty although the wait ends in false.
            if (same && problems.empty()) {
                return true;
            }
            // Gives a program that is still drawing time to change the window; shots taken back to
            // back could be alike in the middle of the drawing.
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return false;
        },
        seconds);
}

bool wait_for_terminal_picture(Tmux& tmux, const Picture& expected, double seconds,
                               std::string& problems) {
    // Worked out once, since the expected picture stays the same through all the tries.
    const auto cells = terminal_cells_of(expected);
    return wait_for(
        [&] {
            if (tmux.format("#{alternate_on}") != "1") {
                problems = "not on the alternate screen";
                return false;
            }
            // One matching capture is enough here; unlike the window wait, no second equal one is
            // asked for.
            problems = terminal_mismatches(parse_capture(tmux.capture()), cells);
            return problems.empty();
        },
        seconds);
}

}  // namespace shown_test
