// Feeds arbitrary bytes to the viewer as if they were a pyramid file: graphics mode, the header,
// the colour map and the four passes, the file closed, the key test, text mode. Besides the
// sanitizers it checks that nothing is drawn outside the rows and columns the header allows.
//
// Run with an empty folder as the corpus and -runs=0 to have a few seed files written there.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image_support/screen.h"
#include "image_support/tga_header.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/presenter.h"
#include "platform/pc/vga.h"
#include "progressive_viewer/view_pyramid.h"

namespace {

std::string seed_file(std::uint16_t width, std::uint16_t height, std::uint8_t colour_map_type,
                      std::uint8_t entry_size, std::uint8_t id_length) {
    const std::uint8_t h[18] = {id_length,
                                colour_map_type,
                                129,
                                0,
                                0,
                                0,
                                1,
                                entry_size,
                                0,
                                0,
                                0,
                                0,
                                static_cast<std::uint8_t>(width & 0xFF),
                                static_cast<std::uint8_t>(width >> 8),
                                static_cast<std::uint8_t>(height & 0xFF),
                                static_cast<std::uint8_t>(height >> 8),
                                8,
                                0};
    std::string s(reinterpret_cast<const char*>(h), sizeof h);
    s.append(id_length, 'i');
    if (colour_map_type != 0) {
        s.append(256u * entry_size / 8, '\x40');
    }
    for (int i = 0; i < width * height; ++i) {
        s.push_back(static_cast<char>((i * 29) & 0xFF));
    }
    return s;
}

bool empty_directory(const char* path) {
    struct stat st {};
    if (stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return false;
    }
    const std::string probe = std::string(path) + "/seed-0";
    return stat(probe.c_str(), &st) != 0;
}

void write_seeds(const char* dir) {
    const std::string seeds[] = {
        seed_file(8, 8, 1, 24, 0),   seed_file(3, 10, 1, 16, 2),
        seed_file(5, 4, 0, 0, 0),    seed_file(320, 4, 1, 24, 0),
        seed_file(1, 200, 1, 24, 0), seed_file(4, 8, 1, 24, 0).substr(0, 17),
    };
    int n = 0;
    for (const std::string& seed : seeds) {
        const std::string path = std::string(dir) + "/seed-" + std::to_string(n++);
        if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(seed.data(), 1, seed.size(), f);
            std::fclose(f);
        }
    }
}

std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    platform::install_presenter(nullptr);
    for (int i = 1; i < *argc; ++i) {
        const char* arg = (*argv)[i];
        if (arg[0] != '-' && empty_directory(arg)) {
            write_seeds(arg);
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // fmemopen cannot open an empty buffer; /dev/null reads as one.
    std::FILE* file = size > 0 ? fmemopen(const_cast<std::uint8_t*>(data), size, "rb")
                               : std::fopen("/dev/null", "rb");
    if (file == nullptr) {
        return 0;
    }
    image_support::set_graphics_mode();
    bool refused = false;
    try {
        progressive_viewer::view_pyramid(file);
    } catch (const image_support::ImageFailure&) {
        refused = true;
    }
    std::fclose(file);
    if (!refused) {
        if (platform::vga().mode != platform::MODE_GRAPHICS) {
            std::abort();  // graphics mode left before the key wait
        }
        while (!platform::key_pending()) {
        }
    }
    image_support::set_text_mode();

    // Drawing stays within the header's columns and within the groups its height makes.
    int columns = 0;
    int rows = 0;
    if (size >= 18) {
        columns = le16(data + 12);
        const int height = le16(data + 14);
        rows = (height + 3) / 4 * 4;
        if (columns > platform::FRAME_WIDTH || height > platform::FRAME_HEIGHT) {
            if (!refused) {
                std::abort();  // an oversized file was not refused
            }
            columns = rows = 0;
        }
    }
    const std::uint8_t* frame = platform::vga().frame;
    for (int r = 0; r < platform::FRAME_HEIGHT; ++r) {
        for (int c = (r < rows ? columns : 0); c < platform::FRAME_WIDTH; ++c) {
            if (frame[r * platform::FRAME_WIDTH + c] != 0) {
                std::abort();  // a pixel drawn outside the image's groups
            }
        }
    }
    return 0;
}
