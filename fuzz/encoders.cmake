# The encoders' whole road on arbitrary bytes: bin/fuzz_encoders. The libraries it runs through
# get coverage instrumentation too, so the fuzzer is guided by their branches.
foreach(lib image_support pyramid_encoder interlace_encoder)
  target_compile_options(${lib} PRIVATE -fsanitize=fuzzer-no-link)
endforeach()
add_fuzz_target(fuzz_encoders
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_encoders.cpp
  LIBS pyramid_encoder interlace_encoder)
