// Files made by the tavik program itself, for the tests that give them to untavik.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/process.h"

namespace compressor_test {

// What tavik writes for `input` (a failed run is a test failure).
inline std::string compressed(const std::string& input) {
    test_support::TempDir dir;
    test_support::write_file(dir.file("in"), input);
    const test_support::ProcessResult r = test_support::run_program(
        test_support::bin_path("tavik"), {dir.file("in"), dir.file("out")});
    EXPECT_EQ(r.status, 0);
    return test_support::read_file(dir.file("out"));
}

}  // namespace compressor_test
