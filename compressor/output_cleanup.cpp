#include "compressor/output_cleanup.h"

namespace compressor {

OutputCleanup::OutputCleanup(const char* path, std::FILE* output) : guard_(path) {
    if (!platform::is_regular_file(output)) {
        guard_.keep();  // a device or a pipe: nothing to remove
    }
}

OutputCleanup::~OutputCleanup() = default;

void OutputCleanup::keep() noexcept {
    guard_.keep();
}

}  // namespace compressor
