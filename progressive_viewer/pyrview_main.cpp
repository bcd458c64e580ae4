// pyrview <pyramid file>: shows a pyramid file coarse to exact.
#include "image_support/converter_driver.h"
#include "progressive_viewer/view_pyramid.h"

int main(int argc, char** argv) {
    return image_support::run_image_program(progressive_viewer::run_viewer, argc, argv);
}
