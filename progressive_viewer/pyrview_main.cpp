// pyrview <pyramid file>: shows a pyramid file coarse to exact.
#include "image_support/tga_header.h"
#include "platform/output_file.h"
#include "progressive_viewer/view_pyramid.h"

int main(int argc, char** argv) {
    platform::ensure_standard_descriptors();
    return image_support::run_image_program(progressive_viewer::run_viewer, argc, argv);
}
