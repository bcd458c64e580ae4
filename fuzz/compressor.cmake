# The decoder on arbitrary bytes, and tavik then untavik on arbitrary bytes, in-process.
add_fuzz_target(fuzz_untavik SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_untavik.cpp
  LIBS compressor)
add_fuzz_target(fuzz_tavik_roundtrip SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_tavik_roundtrip.cpp
  LIBS compressor)
