// What the image programs add on standard error after a refusal or about a doubtful file: what
// the file is, what about it does not fit, and what to do -- for a picture, the ImageMagick
// command that makes a TGA image the encoders take. The messages on standard output stay as they
// are; this one line follows them.
//
// Each program keeps an ImageRun: the file it reads and what its first bytes were. The explain_
// calls speak of the run they are given, and choose their text from the failure's fault.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "image_support/image_failure.h"
#include "image_support/tga_header.h"

namespace image_support {

// The ImageMagick command that makes, from any picture, a TGA image both encoders take: turned
// upright, without a comment (it would become the image ID); shrunk to fit 320 x 240 (never
// enlarged) and its height squashed by 5/6, since the screen's 320 x 200 pixels are shown at
// 4:3, each 1.2 times as tall as wide; centred on a black 320 x 200 ground, so that the height
// is a multiple of 4; at most 255 colours, since the screen keeps its own colour in entry 255;
// and colour-mapped, also for a grey picture.
std::string fitting_tga_command(const char* input, const char* output);

enum class ImageRole { encoder, viewer };

// One run of an image program: the program, the file it reads, and what the header read found.
// Until `program` is set, the explain_ calls print nothing.
struct ImageRun {
    const char* program = nullptr;
    const char* input = nullptr;
    ImageRole role = ImageRole::encoder;
    bool header_read = false;
    TgaHeader header;
    std::uint8_t bytes[TGA_HEADER_SIZE] = {};
    bool directory = false;
    long long size = -1;  // of a regular file; -1 when unknown
};

// The program and the file it reads; forgets what an earlier start noted.
void begin_image_run(ImageRun& run, const char* program, const char* input_name, ImageRole role);

// How the header read went: `header` as read, or nullptr when fewer than 18 bytes came; then
// `input` is looked at (a directory? how long?).
void note_image_start(ImageRun& run, std::FILE* input, const TgaHeader* header);

// After the message of a refusal that stopped the program (refusal_message): why the image was
// refused and what to do.
void explain_refusal(const ImageRun& run, ImageFault what);

// After an encoder's run that ended with `failure` (anything but none).
void explain_encoder_failure(const ImageRun& run, const ImageFailure& failure);

// After an encoder's run that went through: a warning when the header says the image's first
// pixel is not at its top left (rows stored bottom row first, or pixels right to left), since
// the rows are taken as stored.
void warn_about_origin(const ImageRun& run);

// After the viewer's run, back in text mode: nothing drawn for want of a header, the file not a
// pyramid file by its image type (a warning: it was drawn as one all the same), or the rows
// ending early. At most one line; nothing when all was well.
void explain_viewer_end(const ImageRun& run, const ImageFailure& failure);

}  // namespace image_support
