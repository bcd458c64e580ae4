# Kernels of the compressor: counting, encoding, decoding, in bytes per second.
add_executable(bench_compressor ${CMAKE_CURRENT_SOURCE_DIR}/compressor_kernels.cpp)
target_link_libraries(bench_compressor PRIVATE compressor benchmark::benchmark)
target_compile_options(bench_compressor PRIVATE -O3)

# The decoding kernel against huff0, built from a copy of zstd's sources when one is given
# (-DZSTD_SOURCE_DIR=..., the folder that holds lib/); nothing is downloaded, and without it the
# comparison is left out.
set(ZSTD_SOURCE_DIR "" CACHE PATH "zstd source tree for the huff0 comparison (bench only)")
if(ZSTD_SOURCE_DIR AND EXISTS "${ZSTD_SOURCE_DIR}/lib/decompress/huf_decompress.c")
  enable_language(C ASM)
  set(zstd_lib "${ZSTD_SOURCE_DIR}/lib")
  add_library(bench_huff0 STATIC
    ${zstd_lib}/common/entropy_common.c
    ${zstd_lib}/common/error_private.c
    ${zstd_lib}/common/fse_decompress.c
    ${zstd_lib}/common/debug.c
    ${zstd_lib}/compress/fse_compress.c
    ${zstd_lib}/compress/hist.c
    ${zstd_lib}/compress/huf_compress.c
    ${zstd_lib}/decompress/huf_decompress.c
    ${zstd_lib}/decompress/huf_decompress_amd64.S)
  target_include_directories(bench_huff0 SYSTEM PUBLIC ${zstd_lib} ${zstd_lib}/common)
  target_compile_options(bench_huff0 PRIVATE -O3 -w)
  target_compile_definitions(bench_huff0 PUBLIC XXH_NAMESPACE=ZSTD_)
  add_executable(bench_decode_huff0 ${CMAKE_CURRENT_SOURCE_DIR}/decode_against_huff0.cpp)
  target_link_libraries(bench_decode_huff0 PRIVATE compressor bench_huff0 benchmark::benchmark)
  target_compile_options(bench_decode_huff0 PRIVATE -O3)
else()
  message(STATUS "ZSTD_SOURCE_DIR not given: the comparison with huff0 is not built")
endif()
