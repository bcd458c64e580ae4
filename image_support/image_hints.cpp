/*
 * Turns the facts gathered in an ImageRun into one line of advice for the user. The run must go
 * through begin_image_run before note_image_start, because the first wipes everything the second
 * records; the explaining functions only read it. In the refusal texts a known foreign file kind,
 * found from the first bytes, goes before reasons drawn from header fields, which mean little in
 * such a file. The suggested commands are built from shared option strings, with file names passed
 * through shell_word, since the line is to be pasted into a shell.
 */
#include "image_support/image_hints.h"

#include <sys/stat.h>

#include <cstring>

#include "image_support/image_format.h"

#include "image_support/screen.h"
#include "platform/os/explain.h"
#include "platform/os/file_kind.h"

namespace image_support {

namespace {

// The types pyrenc writes.
bool pyramid_type(std::uint8_t type) {
    return has_mark(type, PYRAMID_TYPE_OFFSET);
}

// The types ilvenc writes that pyrenc never does.
bool interlace_only_type(std::uint8_t type) {
    // The two sets of marks overlap: 130, 131, 138 and 139 can come from either encoder and count
    // as pyramid types here, so only 132 and 140 give true.
    return has_mark(type, INTERLACE_TYPE_OFFSET) && !pyramid_type(type);
}

const char* type_phrase(unsigned type) {
    switch (type) {
        case 1:
            return "a colour-mapped TGA";
        case 2:
            return "a true-colour TGA";
        case 3:
            return "a black-and-white TGA";
        case 9:
            return "a run-length encoded colour-mapped TGA";
        case 10:
            return "a run-length encoded true-colour TGA";
        case 11:
            return "a run-length encoded black-and-white TGA";
        default:
            return "a TGA";
    }
}

// How an image of this type holds its colours, for an image without a colour map.
const char* colours_phrase(unsigned type) {
    switch (type) {
        case 2:
        case 10:
            return "true colour";
        case 3:
        case 11:
            return "black and white";
        default:
            return "colour-mapped, but the header announces no colour map";
    }
}

// `input` with its extension (after the last dot of the last component) replaced by `ending`.
std::string with_ending(const char* input, const char* ending) {
    std::string name = input;
    const std::size_t slash = name.rfind('/');
    const std::size_t dot = name.rfind('.');
    // A dot in a folder name, as in a.b/c, or directly after the slash, as in ./.x, starts no
    // extension and stays; ./a.b.tga loses only .tga.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
        name.erase(dot);
    }
    return name + ending;
}

// `input`'s name in the current folder, which the user can write to more surely than the
// input's, with its extension replaced by `ending`.
std::string here_with_ending(const char* input, const char* ending) {
    // pics/-x.tga with the ending .pyr gives ./-x.pyr. The leading ./ keeps a name that starts
    // with a dash from being read as an option, and gives with_ending a slash to measure the dot
    // against.
    const char* slash = std::strrchr(input, '/');
    return with_ending((std::string("./") + (slash == nullptr ? input : slash + 1)).c_str(),
                       ending);
}

// Where the fitting copy of the input goes: <name>-fit.tga in the current folder.
std::string fitting_name(const char* input) {
    return here_with_ending(input, "-fit.tga");
}

// First in every command: the picture turned upright (an EXIF rotation, a TGA stored bottom row
// first or right to left) and the comment dropped, which would otherwise become the TGA's image
// ID.
const char* const UPRIGHT = "-auto-orient +set comment";
// Both commands place these options after their geometry steps, so blended colours from resizing
// and the black of the padding are counted within the 255.
const char* const COLOURS = "-quantize sRGB -colors 255 -type Palette";

// The command for an image whose header is known; only what it needs.
std::string command_for(const ImageRun& run, const TgaHeader& h) {
    const std::string in = platform::shell_word(run.input);
    const std::string out = platform::shell_word(fitting_name(run.input).c_str());
    // Padding cannot help an image that is too large, so it gets the shrinking command instead.
    // That one always ends at 200 rows, which also settles the multiple-of-4 rule.
    if (h.width > FRAME_WIDTH || h.height > FRAME_HEIGHT) {
        return fitting_tga_command(run.input, fitting_name(run.input).c_str());
    }
    std::string command = "convert " + in + " " + UPRIGHT;
    if (h.height % 4 != 0) {
        // Rounds up to the next multiple of 4: a height of 6 gives 9 / 4 = 2, then 8. The height
        // is at most 200 here, itself a multiple of 4, so the padded image still fits the frame.
        // No gravity is set, so the black rows are added at the bottom.
        const unsigned padded = (h.height + 3u) / 4u * 4u;
        command +=
            " -background black -extent " + std::to_string(h.width) + "x" + std::to_string(padded);
    }
    // A colour-mapped TGA of a few grey shades is not quantized again, and ImageMagick would
    // then write it as a true-colour TGA: labelled sRGB, it stays colour-mapped.
    return command + " " + COLOURS + " -set colorspace sRGB " + out;
}

// The kind is judged from the 18 header bytes alone. Without a header the array holds zeros rather
// than file contents, so the lookup is skipped and the caller sees no known kind.
const platform::FileKind* kind_of_start(const ImageRun& run) {
    return run.header_read ? platform::known_file_kind(run.bytes, sizeof run.bytes) : nullptr;
}

// A line about a file of a known kind; true when there was one.
bool explain_kind(const ImageRun& run, const char* wanted) {
    const platform::FileKind* kind = kind_of_start(run);
    if (kind == nullptr) {
        return false;
    }
    // Something that is not a picture cannot be converted, so the line asks for another file and
    // offers no command.
    if (!kind->picture) {
        platform::explain(run.program, "%s: %s, not %s; give %s", run.input, kind->name,
                          run.role == ImageRole::encoder ? "a TGA image" : "a pyramid file",
                          wanted);
        return true;
    }
    const std::string tga = fitting_name(run.input);
    if (run.role == ImageRole::encoder) {
        platform::explain(run.program, "%s: %s, not a TGA image; make a fitting TGA with: %s",
                          run.input, kind->name,
                          fitting_tga_command(run.input, tga.c_str()).c_str());
    } else {
        // The viewer needs two steps: convert writes the -fit.tga copy, then pyrenc makes the .pyr
        // from it, both in the current folder. The && keeps pyrenc from running on a missing or
        // stale copy when convert fails.
        const std::string pyramid = here_with_ending(run.input, ".pyr");
        platform::explain(
            run.program, "%s: %s, not a pyramid file; make one with: %s && pyrenc %s %s", run.input,
            kind->name, fitting_tga_command(run.input, tga.c_str()).c_str(),
            platform::shell_word(tga.c_str()).c_str(),
            platform::shell_word(pyramid.c_str()).c_str());
    }
    return true;
}

// Fewer than 18 bytes: a directory, or a file that short.
void explain_short_header(const ImageRun& run, const char* file_kind, const char* wanted) {
    // Directories are told apart before the length is looked at: note_image_start leaves size at
    // -1 for them, and "shorter than the header" would mislead.
    if (run.directory) {
        platform::explain_not_regular(run.program, run.input);
        return;
    }
    const char* consequence = run.role == ImageRole::viewer ? ", so nothing was drawn" : "";
    // A size of 0 is a real length and is reported as "0 bytes"; -1 means that no length is known,
    // as for a pipe, so the other text leaves the count out.
    if (run.size >= 0) {
        platform::explain(
            run.program, "%s: %lld byte%s, shorter than the 18-byte header of %s%s; give %s",
            run.input, run.size, run.size == 1 ? "" : "s", file_kind, consequence, wanted);
    } else {
        platform::explain(run.program, "%s: shorter than the 18-byte header of %s%s; give %s",
                          run.input, file_kind, consequence, wanted);
    }
}

}  // namespace

// 640x480 becomes 320x240 and then 320x200; 100x60 is not enlarged, becomes 100x50 and gets a
// black surround. Shrinking must come before squashing: the other way round, a tall picture could
// keep 240 rows, and -extent would cut 40 of them off. The single quotes stop the shell from
// taking > as a redirection.
std::string fitting_tga_command(const char* input, const char* output) {
    return "convert " + platform::shell_word(input) + " " + UPRIGHT +
           " -resize '320x240>' -resize '100%x83.3333%' -background black -gravity center "
           "-extent 320x200 " +
           COLOURS + " " + platform::shell_word(output);
}

void begin_image_run(ImageRun& run, const char* program, const char* input_name, ImageRole role) {
    // Assigning a fresh ImageRun clears the header, directory and size along with the names. The
    // run then keeps the two string pointers, not copies, so both strings must outlive every later
    // use of the run.
    run = ImageRun{};
    run.program = program;
    run.input = input_name;
    run.role = role;
}

void note_image_start(ImageRun& run, std::FILE* input, const TgaHeader* header) {
    if (header != nullptr) {
        run.header_read = true;
        run.header = *header;
        // The header is put back into its byte form so that kind detection and the tests of the
        // type in bytes[2] work from the run alone, without reading the file again.
        encode_header(*header, run.bytes);
        return;
    }
    run.header_read = false;
    struct stat st {};
    // The open stream is examined rather than the name, so the answer is about the very file that
    // was read. With no stream, or when fstat fails, directory and size keep what they had, which
    // is false and -1 after begin_image_run.
    if (input != nullptr && fstat(fileno(input), &st) == 0) {
        run.directory = S_ISDIR(st.st_mode);
        run.size = S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : -1;
    }
}

void explain_refusal(const ImageRun& run, ImageFault what) {
    if (run.program == nullptr || !run.header_read) {
        return;
    }
    const TgaHeader& h = run.header;
    // On the viewer's path the fault is not consulted: whatever was refused, the text speaks of
    // the picture's size, unless the bytes show a known foreign kind.
    if (run.role == ImageRole::viewer) {
        if (!explain_kind(run, "a file written by pyrenc")) {
            platform::explain(run.program,
                              "%s: the picture is %ux%u pixels, larger than the 320x200 screen, "
                              "so not a file written by pyrenc; give one that pyrenc wrote",
                              run.input, unsigned{h.width}, unsigned{h.height});
        }
        return;
    }
    if (explain_kind(run, "a TGA image")) {
        return;
    }
    // One command deals with every obstacle together: a 100x50 image refused for its missing
    // palette is also padded to 52 rows, so the copy is not refused next for its height.
    const std::string command = command_for(run, h);
    switch (what) {
        case ImageFault::too_large:
            platform::explain(run.program,
                              "%s: the image is %ux%u pixels, larger than 320x200; make a copy "
                              "that fits with: %s",
                              run.input, unsigned{h.width}, unsigned{h.height}, command.c_str());
            return;
        case ImageFault::no_palette:
            platform::explain(run.program,
                              "%s: the image has no colour map (image type %u: %s); make a "
                              "colour-mapped copy with: %s",
                              run.input, unsigned{h.image_type}, colours_phrase(h.image_type),
                              command.c_str());
            return;
        case ImageFault::pixel_depth:
            platform::explain(run.program,
                              "%s: the image has %u bits per pixel, but only one byte per pixel "
                              "(an index into the colour map) is taken; make a colour-mapped copy "
                              "with: %s",
                              run.input, unsigned{h.pixel_depth}, command.c_str());
            return;
        case ImageFault::height:
            platform::explain(run.program,
                              "%s: the image is %ux%u pixels, and its height, %u, is not a "
                              "multiple of 4; make a padded copy with: %s",
                              run.input, unsigned{h.width}, unsigned{h.height}, unsigned{h.height},
                              command.c_str());
            return;
        default:
            return;
    }
}

// Covers the failures an encoder returns. Refusals thrown by fatal get their hint from
// explain_refusal instead, and faults not listed here, such as read_failed, print nothing from
// this function.
void explain_encoder_failure(const ImageRun& run, const ImageFailure& failure) {
    if (run.program == nullptr) {
        return;
    }
    switch (failure.what) {
        case ImageFault::short_header:
            explain_short_header(run, "a TGA image", "a TGA image");
            return;
        case ImageFault::type_not_accepted: {
            if (explain_kind(run, "a TGA image")) {
                return;
            }
            const std::uint8_t type = run.bytes[2];
            // Together the two tests cover all marks of both encoders, 129 to 132 and 137 to 140.
            // The text names both programs because four of these marks do not tell which one wrote
            // the file.
            if (pyramid_type(type) || interlace_only_type(type)) {
                platform::explain(run.program,
                                  "%s: a file written by pyrenc or ilvenc (image type %u), not a "
                                  "TGA image; give the TGA image it was made from",
                                  run.input, type);
                return;
            }
            platform::explain(
                run.program,
                "%s: image type %u is none of the TGA types 1, 2, 3, 9, 10 and 11: "
                "not a TGA image; if it is a picture, make a fitting TGA with: %s",
                run.input, type,
                fitting_tga_command(run.input, fitting_name(run.input).c_str()).c_str());
            return;
        }
        case ImageFault::pixels_short:
            platform::explain(run.program,
                              "%s: the pixel data ends before the last row of the image: the "
                              "file was cut short; copy or make it again",
                              run.input);
            return;
        default:
            return;
    }
}

void warn_about_origin(const ImageRun& run) {
    if (run.program == nullptr || !run.header_read) {
        return;
    }
    // Bit 4 of the descriptor: pixels stored right to left; bit 5: rows stored top row first.
    const bool right_to_left = (run.header.image_descriptor & 0x10) != 0;
    // A descriptor of 0 means rows stored from the bottom, so it leads to the "lower left"
    // warning; 0x20 alone returns silently, and 0x30 gives "upper right" and "mirrored".
    const bool bottom_up = (run.header.image_descriptor & 0x20) == 0;
    if (!right_to_left && !bottom_up) {
        return;
    }
    const char* origin = bottom_up ? (right_to_left ? "lower right" : "lower left") : "upper right";
    const char* shown =
        bottom_up ? (right_to_left ? "upside down and mirrored" : "upside down") : "mirrored";
    platform::explain(run.program,
                      "%s: warning: the header puts the first pixel at the %s, but the rows are "
                      "taken as stored, the first at the top left, so the picture shows %s; if "
                      "it does, make an upright copy with: %s",
                      run.input, origin, shown, command_for(run, run.header).c_str());
}

void explain_viewer_end(const ImageRun& run, const ImageFailure& failure) {
    if (run.program == nullptr) {
        return;
    }
    // Without a header, bytes[2] is only the initial zero, so this case must be settled before the
    // type is looked at.
    if (failure.what == ImageFault::short_header || !run.header_read) {
        explain_short_header(run, "a pyramid file", "a file written by pyrenc");
        return;
    }
    const std::uint8_t type = run.bytes[2];
    // The type is checked before pixels_short because a file of another kind will often run out of
    // rows as well; the wrong kind is then the more useful reason, and the return below keeps the
    // output to one line.
    if (!pyramid_type(type)) {
        if (explain_kind(run, "a file written by pyrenc")) {
            return;
        }
        if (accepted_type(type)) {
            // Here the new file stays beside the input, so pics/a.tga suggests pics/a.pyr; no
            // fitting copy is needed first, since the type is already one pyrenc takes.
            const std::string pyramid = with_ending(run.input, ".pyr");
            platform::explain(run.program,
                              "%s: %s image (image type %u), not a pyramid file: drawn as if it "
                              "were one; make the pyramid file with: pyrenc %s %s",
                              run.input, type_phrase(type), type,
                              platform::shell_word(run.input).c_str(),
                              platform::shell_word(pyramid.c_str()).c_str());
        } else if (interlace_only_type(type)) {
            platform::explain(run.program,
                              "%s: an interlaced file written by ilvenc (image type %u), not a "
                              "pyramid file: drawn as if it were one; make the pyramid file from "
                              "the original TGA image with pyrenc",
                              run.input, type);
        } else {
            // The pyramid list, "129, 130, 131, 137, 138 or 139", takes 30 characters and the
            // final null, well within this buffer.
            char marks[64];
            list_marks(PYRAMID_TYPE_OFFSET, marks, sizeof marks);
            platform::explain(run.program,
                              "%s: image type %u is not a pyramid file's (%s): drawn as if it "
                              "were one; give a file written by pyrenc",
                              run.input, type, marks);
        }
        return;
    }
    if (failure.what == ImageFault::pixels_short) {
        platform::explain(run.program,
                          "%s: the file ended before all its pixel rows, so the picture is "
                          "incomplete: the file was cut short; copy or make it again",
                          run.input);
    }
}

}  // namespace image_support
