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

constexpr std::uint8_t ACCEPTED_TYPES[] = {1, 2, 3, 9, 10, 11};

// The reason for a failure, on standard error, after the message on standard output.
void reason(const Decoder& decoder, const char* name, const char* text) {
    std::fflush(platform::message_stream());
    std::fprintf(stderr, "%s: %s: %s\n", decoder.program, name, text);
}

// The marks the decoder takes, as "129, 130, 131, 137, 138 or 139".
void list_marks(const Decoder& decoder, char* out, std::size_t size) {
    int used = 0;
    const int count = static_cast<int>(sizeof ACCEPTED_TYPES);
    for (int i = 0; i < count && used >= 0 && static_cast<std::size_t>(used) < size; ++i) {
        const char* separator = i == 0 ? "" : (i == count - 1 ? " or " : ", ");
        used += std::snprintf(out + used, size - static_cast<std::size_t>(used), "%s%d", separator,
                              (ACCEPTED_TYPES[i] + decoder.type_offset) & 0xFF);
    }
}

void explain(const Decoder& decoder, const char* name, DecodeProblem problem,
             const TgaHeader& header, std::uint32_t pixels_read, int why) {
    char text[256];
    switch (problem) {
        case DecodeProblem::none:
            return;
        case DecodeProblem::short_header:
            platform::say("Error: %s is not %s\n", name, decoder.file_kind);
            std::snprintf(text, sizeof text,
                          "the file is shorter than the 18-byte image header; %s is what %s "
                          "writes",
                          decoder.file_kind, decoder.encoder);
            break;
        case DecodeProblem::not_this_kind: {
            platform::say("Error: %s is not %s\n", name, decoder.file_kind);
            char marks[64];
            list_marks(decoder, marks, sizeof marks);
            std::snprintf(text, sizeof text,
                          "its image type is %d; %s, as %s writes it, has type %s",
                          header.image_type, decoder.file_kind, decoder.encoder, marks);
            break;
        }
        case DecodeProblem::too_large:
            platform::say("%s\n", MESSAGE_TOO_LARGE);
            std::snprintf(
                text, sizeof text, "the header says %ux%u pixels; the screen holds at most %dx%d",
                unsigned{header.width}, unsigned{header.height}, FRAME_WIDTH, FRAME_HEIGHT);
            break;
        case DecodeProblem::height:
            platform::say("%s\n", MESSAGE_HEIGHT);
            std::snprintf(text, sizeof text,
                          "the height is %u; %s writes only images whose rows come in groups "
                          "of four",
                          unsigned{header.height}, decoder.encoder);
            break;
        case DecodeProblem::rows_missing:
            platform::say("Error: %s is cut short\n", name);
            std::snprintf(text, sizeof text,
                          "the header announces %ux%u pixels, %lu bytes after the colour map; "
                          "the file holds %lu of them",
                          unsigned{header.width}, unsigned{header.height},
                          static_cast<unsigned long>(std::uint32_t{header.width} * header.height),
                          static_cast<unsigned long>(pixels_read));
            break;
        case DecodeProblem::read_failed:
            platform::say("Error reading %s\n", name);
            if (why == EISDIR) {
                std::fflush(platform::message_stream());
                platform::explain_not_regular(decoder.program, name);
                return;
            }
            std::snprintf(text, sizeof text, "%s", std::strerror(why != 0 ? why : EIO));
            break;
    }
    reason(decoder, name, text);
}

// Colour-mapped images are types 1 and 9: a mark that means one of them to the other decoder
// and something else to this one most likely belongs to the other kind of file.
void warn_if_other_kind(const Decoder& decoder, const char* name, const TgaHeader& header) {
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

bool unmarked_type(std::uint8_t marked, std::uint8_t type_offset, std::uint8_t& raw_type) {
    for (std::uint8_t type : ACCEPTED_TYPES) {
        if (static_cast<std::uint8_t>(type + type_offset) == marked) {
            raw_type = static_cast<std::uint8_t>(type > 8 ? type - 8 : type);
            return true;
        }
    }
    return false;
}

DecodeProblem decode_image(const Decoder& decoder, std::FILE* input, std::FILE* output,
                           TgaHeader& header, std::uint32_t& pixels_read) {
    pixels_read = 0;
    errno = 0;
    if (!read_image_header(input, header)) {
        return std::ferror(input) != 0 ? DecodeProblem::read_failed : DecodeProblem::short_header;
    }
    TgaHeader restored = header;
    if (!unmarked_type(header.image_type, decoder.type_offset, restored.image_type)) {
        return DecodeProblem::not_this_kind;
    }
    if (header.width > FRAME_WIDTH || header.height > FRAME_HEIGHT) {
        return DecodeProblem::too_large;
    }
    if (header.height % 4 != 0) {
        return DecodeProblem::height;
    }
    restored.id_length = 0;
    std::uint8_t bytes[TGA_HEADER_SIZE];
    encode_header(restored, bytes);
    std::fwrite(bytes, 1, TGA_HEADER_SIZE, output);

    skip_image_id(input, header.id_length);
    PaletteTable table;
    read_colour_map(input, header, table, output);
    // A colour-map byte the file did not have was read as 255: the file ends before its rows.
    if (std::feof(input) != 0 || std::ferror(input) != 0) {
        return std::ferror(input) != 0 ? DecodeProblem::read_failed : DecodeProblem::rows_missing;
    }
    pixels_read = decoder.rebuild(input, header, output);
    if (std::ferror(input) != 0) {
        return DecodeProblem::read_failed;
    }
    if (pixels_read < std::uint32_t{header.width} * header.height) {
        return DecodeProblem::rows_missing;
    }
    return DecodeProblem::none;
}

int run_decoder(int argc, char** argv, const Decoder& decoder) {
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
    std::uint32_t pixels_read = 0;
    const DecodeProblem problem =
        decode_image(decoder, input.get(), output.stream(), header, pixels_read);
    if (problem != DecodeProblem::none) {
        const int why = errno;
        output.discard();
        explain(decoder, input_name, problem, header, pixels_read, why);
        return 1;
    }
    if (!output.commit()) {
        const int why = errno;
        platform::say("Error writing %s\n", output_name);
        platform::explain_write_failure(decoder.program, output_name, why);
        return 1;
    }
    std::fputs("Done.\n\n", platform::message_stream());
    warn_if_other_kind(decoder, input_name, header);
    return 0;
}

}  // namespace image_support
