// tavik --limit-lengths as a person sees it: inputs tavik refuses without it compress, restore
// byte for byte, and the report says what limiting cost; every other input gives the file it
// gives without the option. Also where the refusal begins: the bound on the rarest byte value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "compressor/tests/test_data.h"
#include "tests/support/process.h"

namespace {

using namespace test_support;
using namespace compressor_test;

const std::string BANNER =
    "\nTAVIK:  Huffman Code Compression Program.\n        Release 2026-12-21, Version 1.0\n\n";
const std::string STEPS =
    "(1) Getting Frequency Counts.\n(2) Building Initial Heap.\n(3) Building the Code "
    "Tree.\n(4) Generating the Code Table.\n";
const std::string REFUSAL = "ERROR!  Code Value Out of Range. Cannot Compress.\n";
const std::string STEP_5 = "(5) Compressing & Creating the Output File.\n";

// Bytes `first`, `first` + 1, ... with these counts, each value's bytes spread over the file.
std::string bytes_with_counts(const std::vector<std::uint64_t>& counts, unsigned first) {
    std::uint64_t total = 0;
    for (std::uint64_t c : counts) {
        total += c;
    }
    std::string s(total, '\0');
    std::size_t at = 0;
    for (std::size_t v = 0; v < counts.size(); ++v) {
        s.replace(at, counts[v], counts[v], static_cast<char>(first + v));
        at += counts[v];
    }
    std::mt19937_64 rng(7);
    std::shuffle(s.begin(), s.end(), rng);
    return s;
}

// The code bits of `data` under an unlimited Huffman code: the sum of every joined count.
std::uint64_t unlimited_bits(const std::string& data) {
    std::vector<std::uint64_t> counts(256, 0);
    for (const char c : data) {
        ++counts[static_cast<unsigned char>(c)];
    }
    std::erase(counts, 0);
    return huffman_bits(counts);
}

std::string report(std::uint64_t raw, std::uint64_t compressed, const std::string& limit_line) {
    return "\nRaw characters          : " + std::to_string(raw) +
           "\nHeader characters       : 772\nCompressed characters   : " +
           std::to_string(compressed) +
           "\nTotal output characters : " + std::to_string(772 + compressed) + "\n" + limit_line;
}

struct RefusedCase {
    std::string name;
    std::function<std::string()> make;
};

class TavikLimitLengths : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(TavikLimitLengths, RefusedInputCompressesAndRestores) {
    TempDir dir;
    const std::string data = GetParam().make();
    write_file(dir.file("in"), data);
    RunOptions options;
    options.cwd = dir.path();

    const ProcessResult refused = run_program(bin_path("tavik"), {"in", "out"}, options);
    ASSERT_EQ(refused.status, 1);
    EXPECT_EQ(refused.out, BANNER + STEPS + REFUSAL);
    EXPECT_FALSE(file_exists(dir.file("out")));
    // The hint names the option, in the command to type.
    EXPECT_NE(refused.err.find("; compress it with every code fitted into 16 bits, a little "
                               "larger: tavik --limit-lengths in out\n"),
              std::string::npos)
        << refused.err;
    std::smatch bits;
    ASSERT_TRUE(std::regex_search(refused.err, bits, std::regex("its code would be (\\d+) bits")));

    const ProcessResult r =
        run_program(bin_path("tavik"), {"--limit-lengths", "in", "out"}, options);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const std::string file = read_file(dir.file("out"));
    ASSERT_GT(file.size(), 772u);
    const std::uint64_t compressed = file.size() - 772;
    const std::uint64_t extra = compressed - (unlimited_bits(data) / 8 + 1);
    const std::string limit_line = "Code lengths limited    : " + bits[1].str() + " to 16 bits, " +
                                   std::to_string(extra) + " more compressed characters\n";
    const std::string head = BANNER + STEPS + STEP_5 + report(data.size(), compressed, limit_line);
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    EXPECT_TRUE(r.out.starts_with(head)) << r.out;
    EXPECT_NE(r.out.find("\n\nPercentage savings      : "), std::string::npos);
    // The limit costs little: under half a per cent of the unlimited code's size.
    EXPECT_LT(static_cast<double>(extra), 0.005 * static_cast<double>(compressed)) << extra;
    int longest = 0;
    for (std::size_t v = 0; v < 256; ++v) {
        longest = std::max(longest, static_cast<int>(static_cast<unsigned char>(file[516 + v])));
    }
    EXPECT_EQ(longest, 16);

    const ProcessResult d = run_program(bin_path("untavik"), {"out", "back"}, options);
    ASSERT_EQ(d.status, 0) << d.out << d.err;
    EXPECT_TRUE(read_file(dir.file("back")) == data);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, TavikLimitLengths,
    ::testing::Values(
        // The smallest refused input: counts 1, 1, 2, 3, 5, ... of 18 values.
        RefusedCase{"fibonacci_18", [] { return fibonacci_input(18); }},
        // Codes of up to 24 bits, cut down by 8.
        RefusedCase{"fibonacci_25", [] { return bytes_with_counts(fibonacci(25), 0x30); }},
        // A mebibyte of text with a tail of rarer and rarer bytes, the rarest once, as
        // real text has.
        RefusedCase{"one_byte_once_in_a_mebibyte",
                    [] {
                        std::string s = text_bytes(1 << 20, 5);
                        std::size_t at = 11;
                        for (unsigned k = 0; k < 15; ++k) {
                            for (std::uint32_t i = 0; i < (1u << k); ++i) {
                                s[at % s.size()] = static_cast<char>(0x80 + k);
                                at += 31;
                            }
                        }
                        return s;
                    }},
        // All 256 values, their counts spread over nine decades.
        RefusedCase{"all_values_heavy_tailed",
                    [] {
                        std::vector<std::uint64_t> counts(256);
                        for (std::size_t v = 0; v < 256; ++v) {
                            counts[v] = 1 + (std::uint64_t{1} << (v % 20)) + v;
                        }
                        return bytes_with_counts(counts, 0);
                    }}),
    [](const ::testing::TestParamInfo<RefusedCase>& p) { return p.param.name; });

TEST(TavikLimitLengthsOption, AnyPlaceBesideTheTwoFilesGivesTheSameRun) {
    TempDir dir;
    write_file(dir.file("in"), fibonacci_input(20));
    RunOptions options;
    options.cwd = dir.path();
    const std::vector<std::vector<std::string>> placings = {{"--limit-lengths", "in", "a"},
                                                            {"in", "--limit-lengths", "b"},
                                                            {"in", "c", "--limit-lengths"}};
    std::vector<std::string> outputs;
    std::vector<std::string> files;
    for (const auto& args : placings) {
        const ProcessResult r = run_program(bin_path("tavik"), args, options);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        outputs.push_back(r.out);
    }
    for (const char* name : {"a", "b", "c"}) {
        files.push_back(read_file(dir.file(name)));
    }
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(outputs[2], outputs[0]);
    EXPECT_TRUE(files[1] == files[0] && files[2] == files[0]);
    EXPECT_GT(files[0].size(), 772u);
}

TEST(TavikLimitLengthsOption, TheSameFileForEveryThreadCountAndForAPipe) {
    TempDir dir;
    // Text with a tail of rarer and rarer bytes: codes of more than 16 bits.
    std::string data = text_bytes(3 << 20, 9);
    std::size_t at = 5;
    for (unsigned k = 0; k < 16; ++k) {
        for (std::uint32_t i = 0; i < (1u << k); ++i) {
            data[at % data.size()] = static_cast<char>(0xA0 + k);
            at += 97;
        }
    }
    write_file(dir.file("in"), data);
    RunOptions options;
    options.cwd = dir.path();
    std::vector<std::string> files;
    for (const char* threads : {"1", "2", "3", "8"}) {
        options.env = {std::string("TAVIK_THREADS=") + threads};
        const ProcessResult r =
            run_program(bin_path("tavik"), {"--limit-lengths", "in", "out"}, options);
        ASSERT_EQ(r.status, 0) << threads << r.out << r.err;
        EXPECT_NE(r.out.find("Code lengths limited    : "), std::string::npos) << r.out;
        files.push_back(read_file(dir.file("out")));
    }
    options.env = {};
    options.stdin_data = data;
    const ProcessResult piped =
        run_program(bin_path("tavik"), {"--limit-lengths", "/dev/stdin", "out"}, options);
    ASSERT_EQ(piped.status, 0) << piped.out << piped.err;
    files.push_back(read_file(dir.file("out")));
    for (std::size_t k = 1; k < files.size(); ++k) {
        EXPECT_TRUE(files[k] == files[0]) << k;
    }
    const ProcessResult d = run_program(bin_path("untavik"), {"out", "back"}, options);
    ASSERT_EQ(d.status, 0) << d.out << d.err;
    EXPECT_TRUE(read_file(dir.file("back")) == data);
}

TEST(TavikLimitLengthsOption, CodeThatFitsGivesTheFileAndTheRunOfWithout) {
    const std::vector<std::string> inputs = {"",
                                             "aaaabbc",
                                             std::string(900, 'Z'),
                                             fibonacci_input(17),
                                             text_bytes(200000, 3),
                                             skewed_bytes(300000, 4)};
    for (const std::string& data : inputs) {
        TempDir dir;
        write_file(dir.file("in"), data);
        RunOptions options;
        options.cwd = dir.path();
        const ProcessResult plain = run_program(bin_path("tavik"), {"in", "plain"}, options);
        const ProcessResult limited =
            run_program(bin_path("tavik"), {"--limit-lengths", "in", "limited"}, options);
        ASSERT_EQ(plain.status, 0) << data.size();
        EXPECT_EQ(limited.status, 0) << data.size();
        EXPECT_EQ(limited.out, plain.out) << data.size();
        EXPECT_TRUE(read_file(dir.file("limited")) == read_file(dir.file("plain"))) << data.size();
    }
}

TEST(TavikLimitLengthsOption, TwoArgumentsAreAlwaysTheTwoFiles) {
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    // Beside a single file name the option is read as a file, as every two arguments are.
    const ProcessResult two = run_program(bin_path("tavik"), {"--limit-lengths", "out"}, options);
    EXPECT_EQ(two.out, BANNER + "\nERROR:  --limit-lengths -- File not found!\n");
    EXPECT_EQ(two.status, 1);
    // A file of that name is compressed, as before the option existed.
    write_file(dir.file("--limit-lengths"), "aaaabbc");
    const ProcessResult file = run_program(bin_path("tavik"), {"--limit-lengths", "out"}, options);
    EXPECT_EQ(file.status, 0) << file.out << file.err;
    EXPECT_EQ(read_file(dir.file("out")).size(), 774u);
    const std::string usage = "Usage:  TAVIK <input filename> <output filename>\n\n";
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"--limit-lengths"},
                                               {"--limit-lengths", "a", "b", "c"},
                                               {"--limit-length", "a", "b"}}) {
        const ProcessResult r = run_program(bin_path("tavik"), args, options);
        EXPECT_EQ(r.out, usage) << args.size();
        EXPECT_EQ(r.status, 1);
    }
}

// A longer code than 16 bits needs a byte value that occurs at most once in 4,181 bytes, the
// 19th Fibonacci number: each node on the way from that value's leaf to the root counts at
// least as much as the two below it. Counts built as 1000, 1000, 1001, 2001, 3002, 5003, ...
// (each just above the sum the one before last joined into) come close to the bound from above.
std::vector<std::uint64_t> near_bound_counts() {
    std::vector<std::uint64_t> counts = {1000, 1000};
    std::vector<std::uint64_t> joined = {1000, 2000};
    while (counts.size() < 18) {
        const std::uint64_t next = std::max(joined[joined.size() - 2], counts.back()) + 1;
        counts.push_back(next);
        joined.push_back(joined.back() + next);
    }
    return counts;
}

TEST(TavikRefusalBound, OnceIn4181BytesIsTheEdge) {
    TempDir dir;
    RunOptions options;
    options.cwd = dir.path();
    // Just past the bound: 1000 in 4,183,583 bytes (once in 4,183.6) needs a 17-bit code.
    const std::vector<std::uint64_t> past = near_bound_counts();
    write_file(dir.file("past"), bytes_with_counts(past, 'a'));
    ASSERT_EQ(read_file(dir.file("past")).size(), 4183583u);
    const ProcessResult refused = run_program(bin_path("tavik"), {"past", "out"}, options);
    EXPECT_EQ(refused.out, BANNER + STEPS + REFUSAL);
    EXPECT_EQ(refused.status, 1);
    // Just inside: the same values with the commonest 2,584 fewer, so that the rarest occurs
    // 1000 times in 4,180,999 bytes, more often than once in 4,181; its code takes 16 bits.
    std::vector<std::uint64_t> inside = past;
    inside.back() -= 2584;
    write_file(dir.file("inside"), bytes_with_counts(inside, 'a'));
    ASSERT_EQ(read_file(dir.file("inside")).size(), 4180999u);
    const ProcessResult accepted = run_program(bin_path("tavik"), {"inside", "out"}, options);
    EXPECT_EQ(accepted.status, 0) << accepted.out << accepted.err;
    const std::string file = read_file(dir.file("out"));
    ASSERT_GT(file.size(), 772u);
    EXPECT_EQ(static_cast<int>(file[516 + 'a']), 16);
}

}  // namespace
