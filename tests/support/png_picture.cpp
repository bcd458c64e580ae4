/*
 * Decodes a PNG file to RGB with libpng's simplified interface, filling the picture only after
 * both steps succeed.
 */
#include "tests/support/png_picture.h"

#include <png.h>

#include <cstring>

namespace test_support {

Picture read_png(const std::string& path) {
    Picture p;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) {
        return p;
    }
    image.format = PNG_FORMAT_RGB;
    // The size depends on the format set above: 4 x 2 pixels of RGB need 24 bytes.
    std::vector<std::uint8_t> buffer(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, buffer.data(), 0, nullptr) == 0) {
        return p;
    }
    p.width = static_cast<int>(image.width);
    p.height = static_cast<int>(image.height);
    p.rgb = std::move(buffer);
    return p;
}

}  // namespace test_support
