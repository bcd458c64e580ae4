/*
 * Builds the input files for the tests by running other programs, and feeds a file to a program
 * piece by piece. Both helper functions record a test failure and also give a result the caller
 * can check, since a failed EXPECT does not end the test. Link holds one descriptor from
 * construction until close or destruction, and -1 in it stands for not open.
 */
#include "tests/shown/test_images.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/display_harness.h"

namespace shown_test {

using test_support::bin_path;
using test_support::find_tool;
using test_support::run_program;

std::string make_image(const test_support::TempDir& dir, const std::string& kind) {
    std::string path = dir.file(kind + ".tga");
    test_support::ProcessResult r;
    if (kind == "sample") {
        r = run_program(bin_path("make_sample_tga"), {path});
    } else {
        r = run_program(find_tool("convert"),
                        {"-size", "320x200", "plasma:fractal", "-seed", "7", "-colors", "256",
                         "-type", "Palette", "-orient", "TopLeft", path});
    }
    // The file is checked as well as the status, so a path is returned only when something exists
    // there.
    if (r.status != 0 || !test_support::file_exists(path)) {
        ADD_FAILURE() << "could not make the " << kind << " picture: " << r.out << r.err;
        return "";
    }
    return path;
}

bool encode_quietly(const std::string& program, const std::string& input,
                    const std::string& output) {
    auto r = run_program(bin_path(program), {input, output});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "Done.\n\n");
    return r.status == 0 && r.out == "Done.\n\n";
}

Link::Link(const test_support::TempDir& dir) : path_(dir.file("link")) {
    if (mkfifo(path_.c_str(), 0600) == 0) {
        fd_ = open(path_.c_str(), O_RDWR | O_CLOEXEC);
    }
}

Link::~Link() {
    close();
}

bool Link::send(const std::string& bytes) {
    std::size_t done = 0;
    // A write may take only part of the bytes, so the loop goes on from `done`; with no open
    // descriptor it is skipped and the result is false, even for empty input.
    while (fd_ >= 0 && done < bytes.size()) {
        const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return fd_ >= 0;
}

int Link::unread() const {
    int n = -1;
    return fd_ >= 0 && ioctl(fd_, FIONREAD, &n) == 0 ? n : -1;
}

void Link::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        // Makes a second close, such as the destructor's after an explicit one, do nothing.
        fd_ = -1;
    }
}

}  // namespace shown_test
