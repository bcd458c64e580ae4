#include "compressor/tavik.h"

int main(int argc, char** argv) {
    return compressor::run_untavik(argc, argv);
}
