#include "compressor/tavik.h"
#include "platform/output_file.h"

int main(int argc, char** argv) {
    platform::ensure_standard_descriptors();
    return compressor::run_tavik(argc, argv);
}
