// screen_psnr <width> <height> <reference>: the PSNR of screens against a finished one, for
// bench/experiment. Reads 320 x 200 RGB screens (as arrival_screens and prefix_screens write
// them) from standard input until its end and prints, for each, one line: the PSNR in dB over
// the image's top-left width x height pixels against the reference screen in the file given,
// with two decimals, or "inf" where the two are equal there.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int SCREEN_WIDTH = 320;
constexpr int SCREEN_HEIGHT = 200;
constexpr std::size_t SCREEN_BYTES = SCREEN_WIDTH * SCREEN_HEIGHT * 3;

std::uint8_t reference[SCREEN_BYTES];
std::uint8_t shown[SCREEN_BYTES];

bool read_screen(std::FILE* file, std::uint8_t* screen) {
    return std::fread(screen, 1, SCREEN_BYTES, file) == SCREEN_BYTES;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fputs("Usage: screen_psnr <width> <height> <reference screen>\n", stderr);
        return 1;
    }
    const long width = std::strtol(argv[1], nullptr, 10);
    const long height = std::strtol(argv[2], nullptr, 10);
    if (width < 1 || width > SCREEN_WIDTH || height < 1 || height > SCREEN_HEIGHT) {
        std::fputs("screen_psnr: the image must lie within the 320 x 200 screen\n", stderr);
        return 1;
    }
    std::FILE* file = std::fopen(argv[3], "rb");
    if (file == nullptr || !read_screen(file, reference)) {
        std::fprintf(stderr, "screen_psnr: cannot read a screen from %s\n", argv[3]);
        return 1;
    }
    std::fclose(file);
    while (read_screen(stdin, shown)) {
        std::uint64_t total = 0;
        for (long y = 0; y < height; ++y) {
            const std::size_t row = static_cast<std::size_t>(y) * SCREEN_WIDTH * 3;
            for (std::size_t i = row; i < row + static_cast<std::size_t>(width) * 3; ++i) {
                const int d = shown[i] - reference[i];
                total += static_cast<std::uint64_t>(d * d);
            }
        }
        if (total == 0) {
            std::puts("inf");
        } else {
            const double mse = static_cast<double>(total) / static_cast<double>(width * height * 3);
            std::printf("%.2f\n", 10.0 * std::log10(255.0 * 255.0 / mse));
        }
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
