// pyrenc <input image> <output file>: writes the image as a two-level pyramid.
#include "image_support/converter_driver.h"
#include "image_support/tga_header.h"
#include "platform/output_file.h"
#include "pyramid_encoder/pyramid_transform.h"

namespace {
int encode(int argc, char** argv) {
    return image_support::run_converter(argc, argv, pyramid_encoder::pyramid_transform);
}
}  // namespace

int main(int argc, char** argv) {
    platform::ensure_standard_descriptors();
    return image_support::run_image_program(encode, argc, argv);
}
