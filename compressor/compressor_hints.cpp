/*
 * Turns failures of tavik and untavik into text for the user. refusal_message gives fixed lines
 * for the ways an archive can be refused, while the explain functions build a message from the
 * case at hand, often with a next step, and hand it to platform::explain. They only report: none
 * returns a status. Two of them look at the input stream again, one for its present size and one
 * for its first bytes, so it must still be open.
 */
#include "compressor/compressor_hints.h"

#include <sys/stat.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>

#include "platform/os/explain.h"
#include "platform/os/file_kind.h"

namespace compressor {

namespace {

// Steps from a leaf to the root of the code tree: the length of its code.
int code_length_of(const std::int16_t* links, int leaf) {
    // A link's sign only tells the branch, so the walk uses its absolute value; 0 marks the root.
    // With links[65] = -300 and links[300] = 0 the length is 1. The bound of 512, the number of
    // entries in a ParentLinks table, ends the walk even if the links form a loop.
    int length = 0;
    for (int node = leaf; links[node] != 0 && length < 512; ++length) {
        node = links[node] < 0 ? -links[node] : links[node];
    }
    return length;
}

}  // namespace

const char* refusal_message(What what) {
    switch (what) {
        case What::header_short:
            return "ERROR!  File Shorter Than Its Header. Cannot Decompress.\n";
        case What::length_out_of_range:
            return "ERROR!  Code Length Out of Range. Cannot Decompress.\n";
        case What::code_out_of_range:
            return "ERROR!  Code Value Out of Range. Cannot Decompress.\n";
        case What::not_prefix_code:
            return "ERROR!  Codes Do Not Form a Prefix Code. Cannot Decompress.\n";
        case What::incomplete_code:
            return "ERROR!  Code Table Incomplete. Cannot Decompress.\n";
        case What::stream_short:
            return "ERROR!  Compressed Data Ends Too Soon. Cannot Decompress.\n";
        case What::stream_too_long:
            return "ERROR!  Extra Data After the Compressed Data. Cannot Decompress.\n";
        case What::filler_not_zero:
            return "ERROR!  Filler Bits Not Zero. Cannot Decompress.\n";
        default:
            // Any other reason gives an empty string rather than null, so the result can be
            // printed unchecked.
            return "";
    }
    return "";
}

void explain_code_too_long(const char* input_name, const char* output_name,
                           const std::int64_t* leaf_counts, const std::int16_t* links,
                           std::uint32_t input_bytes) {
    int longest = -1;
    int longest_length = 0;
    for (int value = 0; value < 256; ++value) {
        if (leaf_counts[value] == 0) {
            continue;
        }
        const int length = code_length_of(links, value);
        // Picks the longest code. Among equally long ones the rarer value wins, and on equal
        // counts the lower value stays, as the comparison is strict.
        if (longest < 0 || length > longest_length ||
            (length == longest_length && leaf_counts[value] < leaf_counts[longest])) {
            longest = value;
            longest_length = length;
        }
    }
    if (longest < 0) {
        return;
    }
    char shown[16] = "";
    // Printable ASCII without the space is shown as itself too: 65 gives (0x41, 'A'). Other
    // values, such as 10, give only (0x0A).
    if (longest > 0x20 && longest < 0x7F) {
        std::snprintf(shown, sizeof shown, ", '%c'", longest);
    }
    char times[32] = "once";
    if (leaf_counts[longest] != 1) {
        std::snprintf(times, sizeof times, "%" PRId64 " times", leaf_counts[longest]);
    }
    // Inside the suggested command the names go through shell_word, as they become part of a
    // command line; the first one is only shown and stays as given.
    platform::explain("tavik",
                      "%s: byte value %d (0x%02X%s) occurs %s in %" PRIu32
                      " bytes, so rarely that its code would be %d bits long, and codes are "
                      "limited to 16 bits; compress it with every code fitted into 16 bits, a "
                      "little larger: tavik --limit-lengths %s %s",
                      input_name, longest, static_cast<unsigned>(longest), shown, times,
                      input_bytes, longest_length, platform::shell_word(input_name).c_str(),
                      platform::shell_word(output_name).c_str());
}

void explain_input_too_large(const char* input_name, std::uint64_t size) {
    platform::explain("tavik",
                      "%s: %" PRIu64
                      " bytes; a tavik file holds a length below 4 GiB (4294967296 bytes), so "
                      "split the file first (split -b 2G %s part.) and compress the parts",
                      input_name, size, platform::shell_word(input_name).c_str());
}

void explain_input_changed(const char* program, const char* input_name, std::FILE* input,
                           std::uint64_t read_length, int reason) {
    // A nonzero reason is an errno value, so the message names that error and says nothing about a
    // change.
    if (reason != 0) {
        platform::explain(program, "cannot read %s: %s; check the disk or device it is on",
                          input_name, std::strerror(reason));
        return;
    }
    const char* what_to_do = "run again once nothing writes to it";
    struct stat st {};
    // st_size is meaningful only for a regular file; for a pipe, or when fstat fails, no sizes are
    // compared.
    if (fstat(fileno(input), &st) != 0 || !S_ISREG(st.st_mode)) {
        platform::explain(program, "%s: the input changed while it was read; %s", input_name,
                          what_to_do);
        return;
    }
    const auto now = static_cast<std::uint64_t>(st.st_size);
    if (now == read_length) {
        platform::explain(program,
                          "%s: the file's contents changed while it was read (its size stayed "
                          "%" PRIu64 " bytes); %s",
                          input_name, now, what_to_do);
        return;
    }
    // A read_length of 5000 and a present size of 4000 make it shorter; the equal case has
    // returned above.
    platform::explain(
        program, "%s: the file got %s while it was read (%" PRIu64 " bytes, then %" PRIu64 "); %s",
        input_name, now < read_length ? "shorter" : "longer", read_length, now, what_to_do);
}

// Fetches the first 18 bytes for the overload below. Reading moves the stream's position, and a
// failed seek leaves got at 0, so the overload then gets no bytes.
void explain_not_an_archive(const char* input_name, std::FILE* input, std::uint64_t file_size,
                            What what) {
    std::uint8_t start[18] = {};
    std::size_t got = 0;
    if (fseeko(input, 0, SEEK_SET) == 0) {
        got = std::fread(start, 1, sizeof start, input);
    }
    explain_not_an_archive(input_name, start, got, file_size, what);
}

void explain_not_an_archive(const char* input_name, const std::uint8_t* first_bytes,
                            std::size_t got, std::uint64_t file_size, What what) {
    std::uint8_t start[18] = {};
    // A caller may pass more or fewer than 18 bytes. The surplus is ignored, and missing bytes
    // stay 0, so start can be indexed below whatever got is.
    got = std::min(got, sizeof start);
    std::memcpy(start, first_bytes, got);
    const platform::FileKind* kind = platform::known_file_kind(start, got);
    const char* what_to_do = "untavik restores only files written by tavik";
    // A recognised kind is named first, whatever what says, because it tells the user more than a
    // broken table or length would.
    if (kind != nullptr) {
        platform::explain("untavik", "%s: %s, not a tavik file; %s", input_name, kind->name,
                          what_to_do);
        return;
    }
    switch (what) {
        case What::header_short:
            platform::explain("untavik",
                              "%s: %" PRIu64
                              " bytes, shorter than the 772-byte header of a tavik file: not a "
                              "tavik file, or one cut short; %s",
                              input_name, file_size, what_to_do);
            return;
        // These four all mean that the header's code table is unusable, so they share one message.
        case What::length_out_of_range:
        case What::code_out_of_range:
        case What::not_prefix_code:
        case What::incomplete_code:
            platform::explain("untavik",
                              "%s: does not look like a tavik file: its first 772 bytes hold no "
                              "code table that tavik writes (another kind of file, or a damaged "
                              "one); %s",
                              input_name, what_to_do);
            return;
        case What::stream_short: {
            // The length is stored low byte first: 0x10 0x27 0x00 0x00 gives 0x2710 = 10000.
            // Widening each byte before the shift keeps start[3] << 24 out of the sign bit of an
            // int.
            const std::uint32_t announced = std::uint32_t{start[0]} | std::uint32_t{start[1]} << 8 |
                                            std::uint32_t{start[2]} << 16 |
                                            std::uint32_t{start[3]} << 24;
            platform::explain("untavik",
                              "%s: the compressed data ends before the %" PRIu32
                              " bytes the header announces: the file was cut short; get a whole "
                              "copy of it",
                              input_name, announced);
            return;
        }
        case What::stream_too_long:
            platform::explain("untavik",
                              "%s: bytes follow the compressed data: something was added to the "
                              "file, or it is not a tavik file; get the file as tavik wrote it",
                              input_name);
            return;
        case What::filler_not_zero:
            platform::explain("untavik",
                              "%s: the unused bits of the last byte are not 0: the file is "
                              "damaged; get an undamaged copy",
                              input_name);
            return;
        default:
            return;
    }
}

}  // namespace compressor
