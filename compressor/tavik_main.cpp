#include "compressor/tavik.h"

int main(int argc, char** argv) {
    return compressor::run_tavik(argc, argv);
}
