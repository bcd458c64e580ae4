// What the image programs add on standard error after a refusal or about a doubtful file: what
// the file is, what about it does not fit, and what to do -- for a picture, the ImageMagick
// command that makes a TGA image the encoders take. The messages on standard output stay as they
// are; this one line follows them.
//
// The programs note the file they read and what its first bytes were as they go (one run per
// process); the explain_ calls then speak of that file.
#pragma once

#include <cstdio>
#include <string>

#include "image_support/converter_driver.h"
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

// The program and the file it reads. Until this is called, the explain_ calls print nothing.
void note_image_run(const char* program, const char* input_name, ImageRole role);

// How the header read went: `header` as read, or nullptr when fewer than 18 bytes came; then
// `input` is looked at (a directory? how long?).
void note_image_start(std::FILE* input, const TgaHeader* header);

// After the message of `fatal` (one of the MESSAGE_ texts): why the image was refused and what
// to do.
void explain_refusal(const char* fatal_message);

// After an encoder's run that ended with `problem` (anything but none).
void explain_encoder_problem(ImageProblem problem);

// After an encoder's run that went through: a warning when the header says the image's first
// pixel is not at its top left (rows stored bottom row first, or pixels right to left), since
// the rows are taken as stored.
void warn_about_origin();

// After the viewer's run, back in text mode: nothing drawn for want of a header, the file not a
// pyramid file by its image type (a warning: it was drawn as one all the same), or the rows
// ending early. At most one line; nothing when all was well.
void explain_viewer_end(bool nothing_drawn, bool rows_short);

}  // namespace image_support
