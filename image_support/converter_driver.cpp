#include "image_support/converter_driver.h"

#include "image_support/screen.h"
#include "image_support/tga_header.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/output_file.h"

namespace image_support {

ImageProblem begin_encoding(std::FILE* input, std::FILE* output, std::uint8_t type_offset,
                            TgaHeader& header, PixelReader& reader) {
    if (!read_image_header(input, header)) {
        return ImageProblem::short_header;
    }
    reader = PixelReader(input, header);
    if (!check_and_mark_header(header, type_offset, input, output)) {
        return ImageProblem::type_not_accepted;
    }
    check_encoder_image(header);
    PaletteTable table;
    read_colour_map(input, header, table, output);
    load_palette(table);
    return ImageProblem::none;
}

void write_screen_rows(std::FILE* output, std::uint8_t* buffer, int width, int height) {
    for (int s = 0; s < height; ++s) {
        get_row(buffer, static_cast<std::int16_t>(s), static_cast<std::int16_t>(width));
        std::fwrite(buffer, 1, static_cast<std::size_t>(width), output);
    }
}

const char* describe(ImageProblem problem) {
    switch (problem) {
        case ImageProblem::none:
            return "no problem";
        case ImageProblem::short_header:
            return "the image header is shorter than 18 bytes";
        case ImageProblem::type_not_accepted:
            return "the image type is not one of 1, 2, 3, 9, 10 or 11";
        case ImageProblem::pixels_short:
            return "the pixel data ends before the last row of the image";
    }
    return "unknown problem";
}

int run_converter(int argc, char** argv, Transform transform) {
    if (argc < 3) {
        std::fputs("Must specify a filename for both input and output\n\n", stdout);
        return 1;
    }
    const char* input_name = argv[1];
    const char* output_name = argv[2];

    platform::FileHandle input = platform::open_file(input_name, "rb");
    if (!input) {
        std::printf("Error opening %s for input\n", input_name);
        return 1;
    }
    // Opening the output for writing would empty the image before a byte of it was read.
    if (platform::is_regular_file(input.get()) &&
        platform::names_same_file(input.get(), output_name)) {
        std::printf("Error: %s is the input file and cannot be the output\n", output_name);
        return 1;
    }
    // Nothing is at the output path until the image is encoded whole: a refused or incomplete
    // image leaves it as it was.
    platform::OutputFile output;
    if (!output.open(output_name)) {
        std::printf("Error opening %s for output\n", output_name);
        return 1;
    }

    set_graphics_mode();
    const ImageProblem problem = transform(input.get(), output.stream());

    std::fclose(input.release());
    bool output_written = true;
    if (problem == ImageProblem::none) {
        output_written = output.commit();
    } else {
        output.discard();
    }

    // A refused image put nothing on the screen: there is no picture to wait for.
    const bool refused =
        problem == ImageProblem::short_header || problem == ImageProblem::type_not_accepted;
    if (!refused) {
        platform::wait_key();
    }
    set_text_mode();
    std::fputs("Done.\n\n", stdout);
    std::fflush(stdout);

    int status = 0;
    if (problem != ImageProblem::none) {
        std::fprintf(stderr, "%s: %s\n", input_name, describe(problem));
        status = 1;
    }
    if (!output_written) {
        if (output.regular() && !output.in_place()) {
            std::fprintf(stderr, "Error writing %s; the output path was left as it was\n",
                         output_name);
        } else {
            std::fprintf(stderr, "Error writing %s\n", output_name);
        }
        status = 1;
    }
    return status;
}

}  // namespace image_support
