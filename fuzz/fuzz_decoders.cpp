// The decoders' whole road on arbitrary bytes, as a pyramid file and as an interlaced file: the
// header and its checks, the ID field, the colour map, the rows rebuilt on the emulated screen
// and written out. A file a decoder takes must give a TGA image of the announced size whose
// header and colour map are the file's own, and the encoder must turn that image back into the
// very rows of the file: decoding and encoding are inverse on every file the decoders take.
//
// Run with an empty corpus folder as the first argument and -runs=0 to have it filled with
// seeds (the encoders' files of small sample pictures).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "image_support/converter_driver.h"
#include "image_support/decoder_driver.h"
#include "image_support/screen.h"
#include "image_support/tga_header.h"
#include "interlace_encoder/deinterlace.h"
#include "interlace_encoder/interlace_transform.h"
#include "platform/pc/presenter.h"
#include "progressive_viewer/pyramid_decoder.h"
#include "pyramid_encoder/pyramid_transform.h"
#include "tools/sample_image.h"

namespace {

void check(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "fuzz_decoders: %s\n", what);
        std::abort();
    }
}

struct Kind {
    image_support::Decoder decoder;
    image_support::Transform encoder;
};

const Kind KINDS[] = {
    {{"pyrdec", "the pyramid file to read and the TGA image to write",
      pyramid_encoder::PYRAMID_TYPE_OFFSET, "a pyramid file", "pyrenc",
      progressive_viewer::rebuild_pyramid_rows, interlace_encoder::INTERLACE_TYPE_OFFSET,
      "an interlaced file", "ilvdec"},
     pyramid_encoder::pyramid_transform},
    {{"ilvdec", "the interlaced file to read and the TGA image to write",
      interlace_encoder::INTERLACE_TYPE_OFFSET, "an interlaced file", "ilvenc",
      interlace_encoder::deinterlace_rows, pyramid_encoder::PYRAMID_TYPE_OFFSET, "a pyramid file",
      "pyrdec"},
     interlace_encoder::interlace_transform},
};

// What a stream opened by open_memstream holds once it is closed.
class MemoryOutput {
  public:
    MemoryOutput() : stream_(open_memstream(&buffer_, &length_)) {
        check(stream_ != nullptr, "cannot open a memory stream");
    }
    ~MemoryOutput() {
        if (stream_ != nullptr) {
            std::fclose(stream_);
        }
        std::free(buffer_);
    }
    MemoryOutput(const MemoryOutput&) = delete;
    MemoryOutput& operator=(const MemoryOutput&) = delete;
    std::FILE* stream() const { return stream_; }
    std::string close() {
        std::fclose(stream_);
        stream_ = nullptr;
        return std::string(buffer_, length_);
    }

  private:
    char* buffer_ = nullptr;
    std::size_t length_ = 0;
    std::FILE* stream_;
};

std::size_t colour_map_bytes(const image_support::TgaHeader& h) {
    const unsigned entry = h.colour_map_entry_size == 24   ? 3
                           : h.colour_map_entry_size == 16 ? 2
                                                           : 0;
    const unsigned bound = h.colour_map_length < 256 ? h.colour_map_length : 256;
    return bound > h.colour_map_first ? (bound - h.colour_map_first) * entry : 0;
}

void run_kind(const Kind& kind, const std::uint8_t* data, std::size_t size) {
    std::FILE* input = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    check(input != nullptr, "cannot open the input");
    MemoryOutput output;
    image_support::TgaHeader header;
    const image_support::ImageFailure failure =
        image_support::decode_image(kind.decoder, input, output.stream(), header);
    std::fclose(input);
    const std::string image = output.close();
    check(platform::vga().mode == platform::MODE_TEXT, "the screen was left in graphics mode");
    if (failure.failed()) {
        return;
    }

    // The image as announced: header, the file's colour map, width x height bytes.
    check(header.width <= 320 && header.height <= 200 && header.height % 4 == 0,
          "an image the checks should have refused");
    const std::size_t map = colour_map_bytes(header);
    const std::size_t pixels = std::size_t{header.width} * header.height;
    const std::size_t rows_at = 18 + header.id_length + map;
    check(image.size() == 18 + map + pixels, "the image is not as long as its header says");
    check(size >= rows_at + pixels, "a clean result from a file that is cut short");
    check(image[0] == 0, "an image ID length in the output");
    const std::uint8_t type = static_cast<std::uint8_t>(image[2]);
    check(type == 1 || type == 2 || type == 3, "the output's type is not a raw type");
    check(std::memcmp(image.data() + 3, data + 3, 15) == 0, "header fields changed");
    check(std::memcmp(image.data() + 18, data + 18 + header.id_length, map) == 0,
          "the colour map changed");

    // The encoder takes only one byte per pixel and a colour map; then it must give back the
    // file's rows.
    if (header.pixel_depth != 8 || header.colour_map_type == 0) {
        return;
    }
    std::FILE* again_in = fmemopen(const_cast<char*>(image.data()), image.size(), "rb");
    check(again_in != nullptr, "cannot open the image");
    MemoryOutput again;
    image_support::set_graphics_mode();
    image_support::ImageRun run;
    const image_support::ImageFailure encoded = kind.encoder(again_in, again.stream(), run);
    image_support::set_text_mode();
    std::fclose(again_in);
    const std::string file = again.close();
    check(!encoded.failed(), "the encoder refused the image");
    check(file.size() == 18 + map + pixels, "the encoder's file has another length");
    check(static_cast<std::uint8_t>(file[2]) ==
              static_cast<std::uint8_t>(type + kind.decoder.type_offset),
          "the encoder's mark is not the raw type's");
    check(std::memcmp(file.data() + 18 + map, data + rows_at, pixels) == 0,
          "encoding the decoded image does not give back the file's rows");
}

void write_seed(const std::filesystem::path& path, const std::string& bytes) {
    if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
}

// The encoder's file of a sample picture.
std::string encoded_sample(const Kind& kind, int width, int height, int type) {
    MemoryOutput tga;
    image_support::write_sample_tga(tga.stream(), width, height, type);
    const std::string picture = tga.close();
    std::FILE* in = fmemopen(const_cast<char*>(picture.data()), picture.size(), "rb");
    MemoryOutput file;
    image_support::set_graphics_mode();
    image_support::ImageRun run;
    kind.encoder(in, file.stream(), run);
    image_support::set_text_mode();
    std::fclose(in);
    return file.close();
}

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
        for (const Kind& kind : KINDS) {
            const std::string name = kind.decoder.program;
            write_seed(dir / (name + "_8x4"), encoded_sample(kind, 8, 4, 1));
            write_seed(dir / (name + "_rle_24x12"), encoded_sample(kind, 24, 12, 9));
        }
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
        return 0;  // a memory stream needs at least one byte; the empty file is a process test
    }
    for (const Kind& kind : KINDS) {
        run_kind(kind, data, size);
    }
    return 0;
}
