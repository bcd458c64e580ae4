// A pyramid file arriving slowly through a FIFO, as over a slow link: pyrview shows the coarse
// picture while the rest of the file is still to come. The writer here holds the remaining bands
// back until the terminal shows every coarse row, so nothing depends on how fast either side is.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "tests/shown/picture_check.h"
#include "tests/shown/test_images.h"
#include "tests/support/display_harness.h"
#include "tests/support/process.h"

namespace {

using namespace shown_test;
using test_support::bin_path;
using test_support::file_exists;
using test_support::read_file;
using test_support::TempDir;

// The screen after the first pass: each group's coarse row (file row k of the pyramid file) on
// screen rows 4k to 4k + 3.
IndexedImage coarse_screen(const IndexedImage& pyramid) {
    IndexedImage coarse = pyramid;
    for (int y = 0; y < pyramid.height; ++y) {
        for (int x = 0; x < pyramid.width; ++x) {
            coarse.rows[static_cast<std::size_t>(y * pyramid.width + x)] =
                pyramid.rows[static_cast<std::size_t>(y / 4 * pyramid.width + x)];
        }
    }
    return coarse;
}

bool write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

TEST(SlowLink, ViewerShowsTheCoarsePictureBeforeTheFileIsIn) {
    if (find_tool("tmux").empty()) {
        GTEST_SKIP() << "needs tmux";
    }
    TempDir dir;
    const std::string tga = make_image(dir, "sample");
    ASSERT_FALSE(tga.empty());
    const std::string pyr = dir.file("picture.pyr");
    ASSERT_TRUE(encode_quietly("pyrenc", tga, pyr));
    const std::string file = read_file(pyr);
    const IndexedImage pyramid = read_indexed_image(file);
    ASSERT_EQ(pyramid.error, "");
    const IndexedImage image = read_indexed_image(read_file(tga));
    ASSERT_EQ(image.error, "");

    // Header, colour map and band 0 first; the other three bands once the coarse picture is
    // seen. The whole file fits in the FIFO's buffer, so no write waits for the reader.
    const std::size_t first_part =
        18 + 768 +
        static_cast<std::size_t>(pyramid.width) * static_cast<std::size_t>(pyramid.height / 4);
    const std::string fifo = dir.file("link");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Read and write: the open does not wait for the viewer, and the FIFO has a writer from the
    // start, so the viewer's open does not wait either.
    const int writer = open(fifo.c_str(), O_RDWR);
    ASSERT_GE(writer, 0);
    ASSERT_TRUE(write_all(writer, file.substr(0, first_part)));

    Tmux tmux(TERM_COLS, TERM_ROWS, {"COLORTERM=truecolor"});
    ASSERT_TRUE(tmux.started());
    const std::string status = dir.file("status");
    // The key that ends the viewer is left for the shell: `read` takes it.
    tmux.type_line(bin_path("pyrview") + " " + fifo +
                   "; s=$?; read -n1 k; echo \"status:$s key:$k\" > " + status);

    std::string problems;
    const bool coarse_shown =
        wait_for_terminal_picture(tmux, screen_of(coarse_screen(pyramid)), 30, problems);
    EXPECT_TRUE(coarse_shown) << problems << tmux.capture();
    EXPECT_FALSE(file_exists(status)) << "the viewer ended with the file incomplete";

    ASSERT_TRUE(write_all(writer, file.substr(first_part)));
    close(writer);
    EXPECT_TRUE(wait_for_terminal_picture(tmux, screen_of(image), 30, problems))
        << problems << tmux.capture();

    tmux.keys("q");
    ASSERT_TRUE(test_support::wait_for([&] { return file_exists(status); }, 30))
        << tmux.capture_text();
    EXPECT_EQ(read_file(status), "status:0 key:q\n");
    EXPECT_EQ(terminal_problems(tmux, dir.file("stty")), "");
}

}  // namespace
