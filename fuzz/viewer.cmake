# The viewer's whole road on arbitrary bytes: header, colour map and four passes on the emulated
# screen, with no presenter.
add_fuzz_target(fuzz_viewer SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/fuzz_viewer.cpp
                LIBS progressive_viewer)
