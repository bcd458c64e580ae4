// ilvenc <input image> <output file>: writes the image's rows in four interlaced bands.
#include "image_support/converter_driver.h"
#include "image_support/tga_header.h"
#include "interlace_encoder/interlace_transform.h"
#include "platform/output_file.h"

namespace {
int encode(int argc, char** argv) {
    return image_support::run_converter(argc, argv, interlace_encoder::interlace_transform);
}
}  // namespace

int main(int argc, char** argv) {
    platform::ensure_standard_descriptors();
    return image_support::run_image_program(encode, argc, argv);
}
