/*
 * Turns an encoder's file back into an image, with the differences between the two decoders held
 * in the Decoder table passed in. run_decoder opens the files and calls decode_image, which checks
 * the header, writes the restored one, copies the colour map and lets the decoder's `rebuild`
 * produce the rows. The first failure ends that chain and comes back as an ImageFailure. The
 * output is then discarded and explain puts the failure into words; without a failure the output
 * is committed.
 */
#include "image_support/decoder_driver.h"

#include <cerrno>
#include <cstring>

#include "image_support/screen.h"
#include "platform/os/explain.h"
#include "platform/os/files.h"
#include "platform/os/message_stream.h"
#include "platform/os/output_file.h"
#include "platform/pc/presenter.h"

namespace image_support {

namespace {

// The reason for a failure, on standard error, after the message on standard output.
void reason(const Decoder& decoder, const char* name, const char* text) {
    // The message stream is buffered apart from standard error; without this flush the reason
    // could appear before the message it explains.
    std::fflush(platform::message_stream());
    std::fprintf(stderr, "%s: %s: %s\n", decoder.program, name, text);
}

// Each case prints a short message first and leaves the longer reason in `text` for the shared
// call at the end. The fields of `header` are used only for faults found after the header was
// read, so a short header or a failed read of it does not touch them.
void explain(const Decoder& decoder, const char* name, const ImageFailure& failure,
             const TgaHeader& header) {
    char text[256];
    switch (failure.what) {
        case ImageFault::short_header:
            platform::say("Error: %s is not %s\n", name, decoder.file_kind);
            std::snprintf(text, sizeof text,
                          "the file is shorter than the 18-byte image header; %s is what %s "
                          "writes",
                          decoder.file_kind, decoder.encoder);
            break;
        case ImageFault::not_this_kind: {
            platform::say("Error: %s is not %s\n", name, decoder.file_kind);
            char marks[64];
            list_marks(decoder.type_offset, marks, sizeof marks);
            std::snprintf(text, sizeof text,
                          "its image type is %d; %s, as %s writes it, has type %s",
                          header.image_type, decoder.file_kind, decoder.encoder, marks);
            break;
        }
        case ImageFault::too_large:
            platform::say("%s\n", MESSAGE_TOO_LARGE);
            std::snprintf(
                text, sizeof text, "the header says %ux%u pixels; the screen holds at most %dx%d",
                unsigned{header.width}, unsigned{header.height}, FRAME_WIDTH, FRAME_HEIGHT);
            break;
        case ImageFault::height:
            platform::say("%s\n", MESSAGE_HEIGHT);
            std::snprintf(text, sizeof text,
                          "the height is %u; %s writes only images whose rows come in groups "
                          "of four",
                          unsigned{header.height}, decoder.encoder);
            break;
        case ImageFault::pixels_short:
            platform::say("Error: %s is cut short\n", name);
            std::snprintf(text, sizeof text,
                          "the header announces %ux%u pixels, %lu bytes after the colour map; "
                          "the file holds %lu of them",
                          unsigned{header.width}, unsigned{header.height},
                          static_cast<unsigned long>(std::uint32_t{header.width} * header.height),
                          static_cast<unsigned long>(failure.pixels_read));
            break;
        case ImageFault::read_failed:
            platform::say("Error reading %s\n", name);
            // On Linux a directory can be opened for reading and fails only at the first read,
            // with EISDIR. It gets its own explanation, so the shared ending is skipped.
            if (failure.reason == EISDIR) {
                std::fflush(platform::message_stream());
                platform::explain_not_regular(decoder.program, name);
                return;
            }
            std::snprintf(text, sizeof text, "%s",
                          std::strerror(failure.reason != 0 ? failure.reason : EIO));
            break;
        default:
            return;
    }
    reason(decoder, name, text);
}

// Colour-mapped images are types 1 and 9: a mark that means one of them to the other decoder
// and something else to this one most likely belongs to the other kind of file.
void warn_if_other_kind(const Decoder& decoder, const char* name, const TgaHeader& header) {
    // The same mark is undone with both offsets. If it gives type 2 here and type 1 there, the
    // warning is printed; if it gives 1 here, or is no valid mark for the other decoder, nothing
    // is said. Testing for 1 covers type 9 too, because a run-length type comes back as its raw
    // type.
    std::uint8_t here = 0;
    std::uint8_t there = 0;
    if (unmarked_type(header.image_type, decoder.type_offset, here) &&
        unmarked_type(header.image_type, decoder.other_offset, there) && there == 1 && here != 1) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "warning: type %d also marks %s of a colour-mapped image; if that is what "
                      "this is, use %s",
                      header.image_type, decoder.other_kind, decoder.other_decoder);
        reason(decoder, name, text);
    }
}

}  // namespace

namespace {

// A read that came up short: failed, with the system's reason, or found the end of the file.
ImageFailure short_read(std::FILE* input, int error, std::uint32_t pixels_read) {
    // A short count alone does not tell a failed read from the end of the file, but the stream's
    // error flag does. `error` is the errno saved by the caller, who must clear it before reading
    // so that an older value is not reported; if it is still 0, EIO stands in. The pixel count is
    // kept only for a file that ended.
    if (std::ferror(input) != 0) {
        return ImageFailure{ImageFault::read_failed, error != 0 ? error : EIO};
    }
    return ImageFailure{ImageFault::pixels_short, 0, pixels_read};
}

}  // namespace

ImageFailure decode_image(const Decoder& decoder, std::FILE* input, std::FILE* output,
                          TgaHeader& header) {
    errno = 0;
    if (!read_image_header(input, header)) {
        const ImageFailure failure = short_read(input, errno, 0);
        // With no complete header there are no pixels to count, so an early end becomes
        // short_header, while a real read error keeps its reason.
        return failure.what == ImageFault::read_failed ? failure
                                                       : ImageFailure{ImageFault::short_header};
    }
    // The changes go into a copy. `header` keeps the mark and the ID length as read, which the
    // steps below, the failure messages and the closing warning still need.
    TgaHeader restored = header;
    if (!unmarked_type(header.image_type, decoder.type_offset, restored.image_type)) {
        return ImageFailure{ImageFault::not_this_kind};
    }
    // The checks on type, size and height all come before the first write, so a file they refuse
    // has put nothing into the output.
    if (header.width > FRAME_WIDTH || header.height > FRAME_HEIGHT) {
        return ImageFailure{ImageFault::too_large};
    }
    // The rows come in groups of four: a height of 6 leaves 2 over and is refused, 8 passes, and
    // so does 0.
    if (header.height % 4 != 0) {
        return ImageFailure{ImageFault::height};
    }
    // The ID is skipped in the input and not copied, so the restored header must announce a length
    // of 0; otherwise a reader would take the first bytes of the colour map or rows for an ID.
    restored.id_length = 0;
    std::uint8_t bytes[TGA_HEADER_SIZE];
    encode_header(restored, bytes);
    std::fwrite(bytes, 1, TGA_HEADER_SIZE, output);

    errno = 0;
    if (!skip_image_id(input, header.id_length)) {
        return short_read(input, errno, 0);
    }
    PaletteTable table;
    errno = 0;
    // A file that ends inside the colour map is reported as pixels_short with 0 pixels, as none of
    // its rows were reached.
    if (!read_colour_map(input, header, table, output)) {
        // The file ends (or fails) before its rows.
        return short_read(input, errno, 0);
    }
    errno = 0;
    const std::uint32_t pixels_read = decoder.rebuild(input, header, output);
    // The product is taken in 32 bits, as `rebuild` counts. For 8 x 8 pixels, 63 is short and 64
    // is complete.
    if (pixels_read < std::uint32_t{header.width} * header.height) {
        return short_read(input, errno, pixels_read);
    }
    return NO_FAILURE;
}

int run_decoder(int argc, char** argv, const Decoder& decoder, ImageRun&) {
    if (argc < 3) {
        std::fputs("Must specify a filename for both input and output\n\n",
                   platform::message_stream());
        platform::explain_usage(decoder.program, decoder.arguments);
        return 1;
    }
    const char* input_name = argv[1];
    const char* output_name = argv[2];
    platform::choose_message_stream(output_name);
    // The rows are rebuilt on the emulated screen; nothing shows it.
    platform::install_presenter(nullptr);

    platform::FileHandle input = platform::open_file(input_name, "rb");
    if (!input) {
        const int why = errno;
        platform::say("Error opening %s for input\n", input_name);
        platform::explain_open_failure(decoder.program, input_name, why, false);
        return 1;
    }
    // This test must come before the output is opened, while refusing still leaves the input
    // untouched.
    if (platform::is_regular_file(input.get()) &&
        platform::names_same_file(input.get(), output_name)) {
        platform::say("Error: %s is the input file and cannot be the output\n", output_name);
        platform::explain_same_file(decoder.program, output_name);
        return 1;
    }
    platform::OutputFile output;
    if (!output.open(output_name)) {
        const int why = errno;
        platform::say("Error opening %s for output\n", output_name);
        platform::explain_open_failure(decoder.program, output_name, why, true);
        return 1;
    }

    TgaHeader header;
    const ImageFailure failure = decode_image(decoder, input.get(), output.stream(), header);
    if (failure.failed()) {
        output.discard();
        explain(decoder, input_name, failure, header);
        return 1;
    }
    // The result counts only once commit succeeds, so "Done." is printed after it and a failure
    // here ends with status 1.
    if (!output.commit()) {
        const int why = errno;
        platform::say("Error writing %s\n", output_name);
        platform::explain_write_failure(decoder.program, output_name, why);
        return 1;
    }
    std::fputs("Done.\n\n", platform::message_stream());
    // Only a warning: the restored file is kept and the status stays 0, because the mark is valid
    // for this decoder as well.
    warn_if_other_kind(decoder, input_name, header);
    return 0;
}

}  // namespace image_support
