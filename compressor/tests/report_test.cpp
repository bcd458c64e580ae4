// tavik's report, word for word, up to the largest input.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "compressor/tavik.h"

namespace compressor {
namespace {

// Each case hands a raw and a compressed size straight to print_report, captures what reaches
// standard output and compares it with the full expected text, so no input of gigabytes is needed
// to check the figures.
struct ReportCase {
    const char* name;
    std::uint32_t raw_length;
    // Wider than raw_length: 4294967295 codes of 8 bits and the final byte make 4294967296, one
    // more than 32 bits hold.
    std::uint64_t compressed_length;
    const char* text;
    // GoogleTest finds this by argument-dependent lookup and shows the case's name instead of its
    // raw contents.
    friend void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }
};

class Report : public ::testing::TestWithParam<ReportCase> {};

TEST_P(Report, PrintsTheTrueFigures) {
    ::testing::internal::CaptureStdout();
    print_report(GetParam().raw_length, GetParam().compressed_length);
    // Moves text still in the stdio buffer into the capture before it is read back.
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), GetParam().text);
}

// Savings count the header: (7 - 774) / 7 gives -10957.14%, and a loss of 773 bytes in 4294967295
// rounds to zero but keeps its minus sign.
INSTANTIATE_TEST_SUITE_P(
    Sizes, Report,
    ::testing::Values(
        ReportCase{"worked_example", 7, 2,
                   "\nRaw characters          : 7\nHeader characters       : 772\n"
                   "Compressed characters   : 2\nTotal output characters : 774\n"
                   "\nPercentage savings      : -10957.14%\n"},
        ReportCase{"above_2_GiB", 3221225472u, 402653185,
                   "\nRaw characters          : 3221225472\nHeader characters       : 772\n"
                   "Compressed characters   : 402653185\nTotal output characters : 402653957\n"
                   "\nPercentage savings      : 87.50%\n"},
        // Every code 8 bits, 4 GiB less one byte: the compressed and the total size pass 32 bits.
        ReportCase{"incompressible_just_under_4_GiB", 4294967295u, 4294967296u,
                   "\nRaw characters          : 4294967295\nHeader characters       : 772\n"
                   "Compressed characters   : 4294967296\nTotal output characters : 4294968068\n"
                   "\nPercentage savings      : -0.00%\n"}),
    [](const ::testing::TestParamInfo<ReportCase>& p) { return p.param.name; });

}  // namespace
}  // namespace compressor
