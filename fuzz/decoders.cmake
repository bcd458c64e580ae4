# The decoders' whole road on arbitrary bytes, as a pyramid file and as an interlaced file, and
# the encoders run on what they give back: bin/fuzz_decoders.
add_fuzz_target(fuzz_decoders
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_decoders.cpp
  LIBS progressive_viewer pyramid_encoder interlace_encoder sample_image)
