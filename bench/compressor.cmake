# Kernels of the compressor: counting, encoding, decoding, in bytes per second.
add_executable(bench_compressor ${CMAKE_CURRENT_SOURCE_DIR}/compressor_kernels.cpp)
target_link_libraries(bench_compressor PRIVATE compressor benchmark::benchmark)
target_compile_options(bench_compressor PRIVATE -O3)
