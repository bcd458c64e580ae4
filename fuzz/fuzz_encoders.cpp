// The encoders' whole road on arbitrary bytes: header and checks, ID field, colour map, pixel
// rows (raw or run-length), the pyramid and the interlace built on the emulated screen, and the
// files written back from it. Both transforms read the same rows, so the interlaced file
// de-interlaced and the pyramid rebuilt by the viewer's rule must give the same image.
//
// Run with an empty corpus folder as the first argument and -runs=0 to have it filled with
// seeds (small sample pictures, raw and run-length, with 24- and 16-bit colour maps).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "image_support/screen.h"
#include "image_support/tga_header.h"
#include "interlace_encoder/interlace_transform.h"
#include "platform/pc/presenter.h"
#include "pyramid_encoder/pyramid_transform.h"
#include "tools/sample_image.h"

namespace {

using image_support::ImageFault;

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_encoders: %s\n", what);
        std::abort();
    }
}

struct Outcome {
    ImageFault problem = ImageFault::none;
    ImageFault refusal = ImageFault::none;  // set when the image was refused through fatal
    std::string output;
};

Outcome run(image_support::Transform transform, const std::uint8_t* data, std::size_t size) {
    Outcome outcome;
    std::FILE* input = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* output = open_memstream(&buffer, &length);
    check(input != nullptr && output != nullptr, "cannot open memory streams");
    image_support::set_graphics_mode();
    try {
        image_support::ImageRun image_run;
        outcome.problem = transform(input, output, image_run).what;
        image_support::set_text_mode();
    } catch (const image_support::ImageFailure& refusal) {
        outcome.refusal = refusal.what;
        check(image_support::refusal_message(refusal.what) != nullptr,
              "a refusal without a message");
    }
    std::fclose(input);
    std::fclose(output);
    outcome.output.assign(buffer, length);
    std::free(buffer);
    return outcome;
}

std::uint8_t byte_at(const std::string& s, std::size_t i) {
    return static_cast<std::uint8_t>(s[i]);
}

// The viewer's rule for one pair.
void decode_pair(std::uint8_t average, std::uint8_t difference, std::uint8_t& upper,
                 std::uint8_t& lower) {
    const int s = static_cast<std::int8_t>(difference);
    int u = average + s / 2;
    int l = average - s / 2;
    if (s % 2 != 0) {
        (s >= 0 ? u : l) += 1;
    }
    upper = static_cast<std::uint8_t>(u & 0xFF);
    lower = static_cast<std::uint8_t>(l & 0xFF);
}

void compare(const Outcome& pyramid, const Outcome& interlace) {
    check(pyramid.problem == interlace.problem, "the transforms report different problems");
    check((pyramid.refusal == ImageFault::none) == (interlace.refusal == ImageFault::none),
          "only one transform refused the image");
    if (pyramid.refusal != ImageFault::none) {
        check(pyramid.refusal == interlace.refusal, "different refusals");
        check(pyramid.output.size() == 18 && interlace.output.size() == 18,
              "a refused image must leave the 18 header bytes");
        return;
    }
    if (pyramid.problem == ImageFault::short_header ||
        pyramid.problem == ImageFault::type_not_accepted) {
        check(pyramid.output.empty() && interlace.output.empty(), "output after a silent return");
        return;
    }
    check(pyramid.output.size() == interlace.output.size(), "outputs of different lengths");
    check(pyramid.output.size() >= 18, "output without its header");
    image_support::TgaHeader header;
    image_support::decode_header(reinterpret_cast<const std::uint8_t*>(pyramid.output.data()),
                                 header);
    check(header.width <= 320 && header.height <= 200 && header.height % 4 == 0,
          "an image the checks should have refused");
    const std::size_t pixels = std::size_t{header.width} * header.height;
    check(pyramid.output.size() >= 18 + pixels, "output shorter than its rows");
    const std::size_t map_end = pyramid.output.size() - pixels;
    for (std::size_t i = 0; i < map_end; ++i) {
        if (i != 2) {
            check(pyramid.output[i] == interlace.output[i], "headers or colour maps differ");
        }
    }
    check(static_cast<std::uint8_t>(byte_at(pyramid.output, 2) + 1) == byte_at(interlace.output, 2),
          "type marks differ by other than 1");
    if (pyramid.problem != ImageFault::none) {
        return;  // rows past a short input are filled differently by the two transforms
    }
    const int w = header.width;
    const int q = header.height / 4;
    auto pyr = [&](int file_row, int i) {
        return byte_at(pyramid.output, map_end + static_cast<std::size_t>(file_row * w + i));
    };
    auto ilv = [&](int file_row, int i) {
        return byte_at(interlace.output, map_end + static_cast<std::size_t>(file_row * w + i));
    };
    for (int k = 0; k < q; ++k) {
        for (int i = 0; i < w; ++i) {
            std::uint8_t upper = 0;
            std::uint8_t lower = 0;
            std::uint8_t rows[4];
            decode_pair(pyr(k, i), pyr(q + k, i), upper, lower);
            decode_pair(upper, pyr(2 * q + k, i), rows[0], rows[1]);
            decode_pair(lower, pyr(3 * q + k, i), rows[2], rows[3]);
            for (int b = 0; b < 4; ++b) {
                check(rows[b] == ilv(b * q + k, i), "pyramid and interlace disagree on a pixel");
            }
        }
    }
}

void write_seed(const std::filesystem::path& path, const std::string& bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

std::string sample_file(int width, int height, int type) {
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* f = open_memstream(&buffer, &length);
    image_support::write_sample_tga(f, width, height, type);
    std::fclose(f);
    std::string bytes(buffer, length);
    std::free(buffer);
    return bytes;
}

// Seeds for an empty corpus folder given as the first argument.
void make_seeds(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            continue;
        }
        std::error_code ec;
        const std::filesystem::path dir(argv[i]);
        if (!std::filesystem::is_directory(dir, ec) || !std::filesystem::is_empty(dir, ec)) {
            return;
        }
        write_seed(dir / "raw_8x4", sample_file(8, 4, 1));
        write_seed(dir / "rle_16x8", sample_file(16, 8, 9));
        write_seed(dir / "rle_40x12", sample_file(40, 12, 9));
        // 16-bit colour map of 20 entries from 3, with a 5-byte ID field.
        std::string raw = sample_file(4, 4, 1);
        std::string small = raw.substr(0, 18);
        small[0] = 5;
        small[3] = 3;
        small[5] = 20;
        small[6] = 0;
        small[7] = 16;
        small += "IDENT" + std::string(34, '\x21') + raw.substr(18 + 768);
        write_seed(dir / "map16_id", small);
        return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    platform::install_presenter(nullptr);
    make_seeds(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;  // a memory stream needs at least one byte; the empty file is a unit test
    }
    const Outcome pyramid = run(pyramid_encoder::pyramid_transform, data, size);
    const Outcome interlace = run(interlace_encoder::interlace_transform, data, size);
    compare(pyramid, interlace);
    return 0;
}
