# The encoders' whole road on arbitrary bytes: bin/fuzz_encoders.
add_fuzz_target(fuzz_encoders
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_encoders.cpp
  LIBS pyramid_encoder interlace_encoder sample_image)
