// pyrdec <pyramid file> <output image>: writes the TGA image a pyramid file was made from.
#include "image_support/decoder_driver.h"
#include "image_support/tga_header.h"
#include "interlace_encoder/interlace_transform.h"
#include "platform/output_file.h"
#include "progressive_viewer/pyramid_decoder.h"
#include "pyramid_encoder/pyramid_transform.h"

namespace {
int decode(int argc, char** argv) {
    static constexpr image_support::Decoder PYRAMID = {"pyrdec",
                                                       pyramid_encoder::PYRAMID_TYPE_OFFSET,
                                                       "a pyramid file",
                                                       "pyrenc",
                                                       progressive_viewer::rebuild_pyramid_rows,
                                                       interlace_encoder::INTERLACE_TYPE_OFFSET,
                                                       "an interlaced file",
                                                       "ilvdec"};
    return image_support::run_decoder(argc, argv, PYRAMID);
}
}  // namespace

int main(int argc, char** argv) {
    platform::ensure_standard_descriptors();
    return image_support::run_image_program(decode, argc, argv);
}
