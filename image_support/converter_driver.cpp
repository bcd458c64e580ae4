/*
 * Runs an encoder from its arguments to its exit status around the transform it is given.
 * run_converter opens both files and enters graphics mode, then the transform draws on the screen.
 * The transform is built from begin_encoding, which prepares header and palette, pixels_read,
 * which judges the count, and write_screen_rows, which copies the finished screen to the output.
 * The returned ImageFailure then decides whether the output is committed or discarded, whether a
 * key is awaited and what status the run ends with.
 */
#include "image_support/converter_driver.h"

#include <cerrno>

#include "image_support/image_hints.h"
#include "image_support/screen.h"
#include "image_support/tga_header.h"
#include "platform/os/explain.h"
#include "platform/os/files.h"
#include "platform/os/message_stream.h"
#include "platform/os/output_file.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/live_input.h"
#include "platform/pc/presenter.h"

namespace image_support {

ImageFailure begin_encoding(std::FILE* input, std::FILE* output, std::uint8_t type_offset,
                            TgaHeader& header, PixelReader& reader, ImageRun& run) {
    if (!read_image_header(input, header)) {
        note_image_start(run, input, nullptr);
        return ImageFailure{ImageFault::short_header};
    }
    note_image_start(run, input, &header);
    // The reader is built before check_and_mark_header changes the image type in `header`; built
    // after it, the reader would take the marked type for the input's own.
    reader = PixelReader(input, header);
    if (!check_and_mark_header(header, type_offset, input, output)) {
        return ImageFailure{ImageFault::type_not_accepted};
    }
    check_encoder_image(header);
    PaletteTable table;
    read_colour_map(input, header, table, output);
    load_palette(table);
    return NO_FAILURE;
}

// An image of 320 x 200 wants 64000 pixels: 63999 read gives pixels_short with that count, 64000
// gives no failure. The factors are widened first, and even 65535 x 65535 fits in 32 bits. A zero
// width or height wants nothing and cannot fall short.
ImageFailure pixels_read(std::uint32_t read, int width, int height) {
    const std::uint32_t wanted =
        static_cast<std::uint32_t>(width) * static_cast<std::uint32_t>(height);
    return read < wanted ? ImageFailure{ImageFault::pixels_short, 0, read} : NO_FAILURE;
}

// `buffer` must have room for `width` bytes, as each row overwrites the one before it.
void write_screen_rows(std::FILE* output, std::uint8_t* buffer, int width, int height) {
    for (int s = 0; s < height; ++s) {
        get_row(buffer, static_cast<std::int16_t>(s), static_cast<std::int16_t>(width));
        std::fwrite(buffer, 1, static_cast<std::size_t>(width), output);
    }
}

int run_converter(int argc, char** argv, Transform transform, ImageRun& run) {
    const char* program = platform::program_name(argv[0]);
    if (argc < 3) {
        std::fputs("Must specify a filename for both input and output\n\n",
                   platform::message_stream());
        platform::explain_usage(program, "the TGA image to read and the file to write");
        return 1;
    }
    const char* input_name = argv[1];
    const char* output_name = argv[2];
    platform::choose_message_stream(output_name);
    begin_image_run(run, program, input_name, ImageRole::encoder);

    // A pipe or FIFO is read as it comes, the screen and the keys alive while it stalls.
    platform::ArrivingInput input(platform::open_file(input_name, "rb"),
                                  platform::ArrivingInput::OnClose::keep_reading);
    if (!input) {
        // errno is saved at once, since printing the message may change it before the explanation
        // needs it.
        const int error = errno;
        platform::say("Error opening %s for input\n", input_name);
        platform::explain_open_failure(program, input_name, error, false);
        return 1;
    }
    // Opening the output for writing would empty the image before a byte of it was read.
    if (platform::is_regular_file(input.get()) &&
        platform::names_same_file(input.get(), output_name)) {
        platform::say("Error: %s is the input file and cannot be the output\n", output_name);
        platform::explain_same_file(program, output_name);
        return 1;
    }
    // Nothing is at the output path until the image is encoded whole: a refused or incomplete
    // image leaves it as it was.
    platform::OutputFile output;
    if (!output.open(output_name)) {
        const int error = errno;
        platform::say("Error opening %s for output\n", output_name);
        platform::explain_open_failure(program, output_name, error, true);
        return 1;
    }

    // Graphics mode starts only after the last early return, so the error exits above have no text
    // mode to restore.
    platform::set_shown_file(input_name);
    set_graphics_mode();
    const ImageFailure failure = transform(input.get(), output.stream(), run);

    input.reset();
    // Stays true when the transform failed, so a discarded output is not also reported as a write
    // error below.
    bool output_written = true;
    if (!failure.failed()) {
        output_written = output.commit();
    } else {
        output.discard();
    }

    // A refused image put nothing on the screen: there is no picture to wait for.
    const bool refused =
        failure.what == ImageFault::short_header || failure.what == ImageFault::type_not_accepted;
    // An image whose pixels ran short still waits for a key here, since part of it may have been
    // drawn.
    if (!refused) {
        platform::wait_key();
    }
    set_text_mode();
    std::fputs("Done.\n\n", platform::message_stream());
    // Flushed so that "Done." comes out ahead of the reasons and warnings that follow on standard
    // error.
    std::fflush(platform::message_stream());

    int status = 0;
    if (failure.failed()) {
        explain_encoder_failure(run, failure);
        status = 1;
    } else {
        warn_about_origin(run);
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
