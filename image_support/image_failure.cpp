/*
 * A stopping fault leaves here as an exception that carries only its code; the text is looked up
 * later through refusal_message by whoever catches it.
 */
#include "image_support/image_failure.h"

#include "image_support/screen.h"

namespace image_support {

const char* refusal_message(ImageFault what) {
    switch (what) {
        case ImageFault::too_large:
            return MESSAGE_TOO_LARGE;
        case ImageFault::no_palette:
            return MESSAGE_NO_PALETTE;
        case ImageFault::pixel_depth:
            return MESSAGE_PIXEL_DEPTH;
        case ImageFault::height:
            return MESSAGE_HEIGHT;
        default:
            return nullptr;
    }
}

void fatal(ImageFault what) {
    set_text_mode();
    throw ImageFailure{what};
}

}  // namespace image_support
