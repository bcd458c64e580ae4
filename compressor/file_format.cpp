/*
 * Writes the compressed form of an input: a header with its size, codes and code lengths, then the
 * packed bit stream and one final byte. The byte counts, codes, code lengths and raw_length are
 * globals that must be set first. compress_file builds a table of single codes, widens it to byte
 * pairs, and feeds slices of input to the packing loop that suits the code lengths. Unfinished
 * bits travel between slices in a BitWriter, so the cuts leave no trace in the stream. Every loop
 * keeps one limit: at most 63 bits pending at a flush.
 */
#include "compressor/file_format.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "compressor/block_io.h"
#include "compressor/byte_map.h"
#include "compressor/cpu_features.h"

namespace compressor {

// Goes into the header and also sets how many bytes compress_file reads, so it must not change
// between the two.
std::uint32_t raw_length = 0;
// Set when compress_file succeeds, counting the final byte but not the header; a failed run leaves
// the earlier value.
std::uint32_t compressed_length = 0;
std::uint8_t input_block[INPUT_BLOCK_SIZE];

namespace {

// Input is encoded in slices; the output block is written out when the next slice's output
// (at most two bytes per input byte) might not fit.
constexpr std::size_t ENCODE_SLICE = 64 * 1024;
// The block is written out once more than 384 KiB wait in it, so each slice starts with at least
// 128 KiB free, its largest output.
constexpr std::size_t OUTPUT_BLOCK_SIZE = 512 * 1024;
// Mean bits of eight bytes up to which four pairs go in one flush.
constexpr double SPLIT_BITS = 40.0;
// A flush stores 8 bytes even when fewer of them count, so one that starts at the very end of the
// block needs room behind it.
std::uint8_t output_block[OUTPUT_BLOCK_SIZE + 16];

void put_u16le(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v & 0xFF);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

// On a little-endian host the swap puts the top byte of v, which holds the oldest bits, first in
// memory. The copy through memcpy lets p have any alignment.
void store_be64(std::uint8_t* p, std::uint64_t v) {
    v = __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

}  // namespace

// Layout: the input size in bytes 0-3, 256 codes of two bytes from 4, 256 lengths of one byte from
// 516 (4 + 512). Numbers are little-endian whatever the host, so a size of 1000 becomes E8 03 00
// 00.
void encode_header(std::uint8_t (&header)[HEADER_SIZE]) {
    for (int k = 0; k < 4; ++k) {
        header[k] = static_cast<std::uint8_t>((raw_length >> (8 * k)) & 0xFF);
    }
    for (std::size_t i = 0; i < 256; ++i) {
        put_u16le(header + 4 + 2 * i, code_table[i]);
        header[516 + i] = code_lengths[i];
    }
}

bool write_header(std::FILE* output) {
    std::uint8_t header[HEADER_SIZE];
    encode_header(header);
    // The call stands before "&& ok" in the next two steps, so all three parts are attempted even
    // after a failure, and one short write makes the result false.
    bool ok = std::fwrite(header, 1, 4, output) == 4;
    ok = std::fwrite(header + 4, 1, 512, output) == 512 && ok;
    ok = std::fwrite(header + 516, 1, 256, output) == 256 && ok;
    return ok;
}

// Joins code and length in one word, so that packing a byte takes a single lookup. Code 101 of
// length 3 becomes A000000000000003 in hex: the code at the top, the length in the low byte.
// Length 0 is handled apart because shifting a 64-bit value by 64 is undefined.
void make_encoder_table(EncoderTable& table) {
    for (std::size_t i = 0; i < 256; ++i) {
        const unsigned length = code_lengths[i];
        table[i] =
            length == 0 ? 0 : (static_cast<std::uint64_t>(code_table[i]) << (64 - length)) | length;
    }
}

namespace {

// Packs codes with a flush after every S codes. The pending bits sit at the top of `bits`;
// after a flush at most 7 remain, so S codes of at most (64 - 7) / S bits always fit.
template <unsigned S>
[[gnu::always_inline]] inline std::size_t encode_with(const EncoderTable& table,
                                                      const std::uint8_t* data, std::size_t size,
                                                      BitWriter& writer, std::uint8_t* out) {
    // The state is worked on in local copies and written back at the end. Stores through a byte
    // pointer may alias the writer, so using its fields directly would force reloads.
    std::uint64_t bits = writer.bits;
    unsigned pending = writer.pending;
    std::uint8_t* p = out;
    auto put = [&](std::uint8_t c) {
        const std::uint64_t e = table[c];
        // The length byte is masked off, or it would be shifted into the stream as code bits. The
        // shift needs pending below 64.
        bits |= (e & ~std::uint64_t{0xFF}) >> pending;
        pending += static_cast<unsigned>(e & 0xFF);
    };
    // Stores all 8 bytes but moves on only by the whole ones; the next store overwrites the rest.
    // With 29 bits pending, p moves 3 bytes, bits shifts by 24 and 5 bits remain. At 64 pending
    // the mask 56 would give a shift of 0 and the old bits would stay, hence the limit of 63.
    auto flush = [&] {
        store_be64(p, bits);
        p += pending >> 3;
        bits <<= pending & 56u;
        pending &= 7u;
    };
    std::size_t i = 0;
    for (; i + 2 * S <= size; i += 2 * S) {
        for (unsigned k = 0; k < S; ++k) {
            put(data[i + k]);
        }
        flush();
        for (unsigned k = S; k < 2 * S; ++k) {
            put(data[i + k]);
        }
        flush();
    }
    // Fewer than 2 * S bytes are left here, so a flush after each one costs little and fits any
    // code length.
    for (; i < size; ++i) {
        put(data[i]);
        flush();
    }
    writer.bits = bits;
    writer.pending = pending;
    return static_cast<std::size_t>(p - out);
}

// The loop is inlined here and so compiled with BMI2 instructions. Call it only after the
// processor check, since a processor without them faults.
template <unsigned S>
[[gnu::target("bmi2")]] std::size_t encode_bmi2(const EncoderTable& table, const std::uint8_t* data,
                                                std::size_t size, BitWriter& writer,
                                                std::uint8_t* out) {
    return encode_with<S>(table, data, size, writer, out);
}

template <unsigned S>
std::size_t encode_plain(const EncoderTable& table, const std::uint8_t* data, std::size_t size,
                         BitWriter& writer, std::uint8_t* out) {
    return encode_with<S>(table, data, size, writer, out);
}

template <unsigned S>
std::size_t encode_singles(const EncoderTable& table, const std::uint8_t* data, std::size_t size,
                           BitWriter& writer, std::uint8_t* out) {
    if (cpu_features().bmi2) {
        return encode_bmi2<S>(table, data, size, writer, out);
    }
    return encode_plain<S>(table, data, size, writer, out);
}

}  // namespace

// Packs one code per lookup, without the pair tables, and returns the number of whole bytes put in
// `out`; up to 7 bits stay in `writer`. Each limit keeps S codes plus 7 old bits within 63: 7 * 8
// + 7 = 63, 6 * 9 + 7 = 61, 5 * 11 + 7 = 62, 4 * 14 + 7 = 63. A 12-bit code with five per flush
// could reach 67.
std::size_t encode_block(const EncoderTable& table, const std::uint8_t* data, std::size_t size,
                         BitWriter& writer, std::uint8_t* out) {
    unsigned longest = 0;
    for (std::size_t c = 0; c < 256; ++c) {
        const auto length = static_cast<unsigned>(table[c] & 0xFF);
        longest = length > longest ? length : longest;
    }
    // As many codes per flush as the longest code allows.
    if (longest <= 8) {
        return encode_singles<7>(table, data, size, writer, out);
    }
    if (longest <= 9) {
        return encode_singles<6>(table, data, size, writer, out);
    }
    if (longest <= 11) {
        return encode_singles<5>(table, data, size, writer, out);
    }
    if (longest <= 14) {
        return encode_singles<4>(table, data, size, writer, out);
    }
    return encode_singles<3>(table, data, size, writer, out);
}

// Derives the pair tables from the single codes, together with the choices encode_block_pairs
// later reads: group, split, longest and all_bytes. It must run again whenever the code changes.
void make_pair_table(const EncoderTable& table, PairTable& pairs) {
    unsigned longest = 0;
    for (std::size_t c = 0; c < 256; ++c) {
        const auto length = static_cast<unsigned>(table[c] & 0xFF);
        longest = length > longest ? length : longest;
    }
    pairs.longest = longest;
    // A code of L bits stands for about 2^-L of the input: the share of pairs above 18 bits.
    double long_share = 0.0;
    // Sums the estimated probability of each long pair: lengths 9 and 10 make 19 bits and add
    // 2^-19. Absent values have length 0 and are left out, as they never occur in the input.
    for (std::size_t a = 0; a < 256; ++a) {
        for (std::size_t b = 0; b < 256; ++b) {
            const auto la = static_cast<int>(table[a] & 0xFF);
            const auto lb = static_cast<int>(table[b] & 0xFF);
            if (la != 0 && lb != 0 && la + lb > 18) {
                long_share += std::ldexp(1.0, -(la + lb));
            }
        }
    }
    // Three pairs fit behind 7 old bits when none is above 18 bits, since 3 * 18 + 7 = 61. Two
    // pairs may have 28 bits each.
    pairs.group = long_share < 0.01 ? 3 : 2;
    // Codes that are mostly short (text): as many pairs per flush as usually fit, by the mean
    // length; a group that does not fit is written with a flush after each pair.
    double mean_length = 0.0;
    for (std::size_t c = 0; c < 256; ++c) {
        const auto length = static_cast<int>(table[c] & 0xFF);
        if (length != 0) {
            mean_length += std::ldexp(static_cast<double>(length), -length);
        }
    }
    pairs.split = 0;
    // With codes of at most 9 bits no pair exceeds 18, so three per flush need no check and split
    // stays 0. Beyond that the lengths of each group are added up while packing. A mean of 5 bits
    // gives 8 * 5 = 40 and still selects four pairs.
    if (pairs.group == 3 && longest > 9) {
        pairs.split = 8 * mean_length <= SPLIT_BITS ? 4 : 3;
    }
    // At most 63 bits may be pending at a flush, 7 of them left from the one before.
    const unsigned fits = (63 - 7) / pairs.group;
    pairs.all_bytes = true;
    for (std::size_t c = 0; c < 256; ++c) {
        pairs.all_bytes = pairs.all_bytes && (table[c] & 0xFF) == 8;
        // The top 8 bits of the entry are the whole code when its length is 8; the values are used
        // only if all_bytes holds.
        pairs.byte_codes[c] = static_cast<std::uint8_t>(table[c] >> 56);
    }
    for (std::size_t b = 0; b < 256; ++b) {
        // Without this mask the length of the second code would slide into the low bits of the
        // joined entry.
        const std::uint64_t second = table[b] & ~std::uint64_t{0xFF};
        const auto second_length = static_cast<unsigned>(table[b] & 0xFF);
        for (std::size_t a = 0; a < 256; ++a) {
            const auto first_length = static_cast<unsigned>(table[a] & 0xFF);
            const unsigned length = first_length + second_length;
            // The second code starts right behind the first: 101 then 01 gives 10101, length 5. An
            // absent first value has length 0, so the second code stays at the top.
            std::uint64_t e = (table[a] & ~std::uint64_t{0xFF}) | (second >> first_length);
            e |= length;
            if (length > fits) {
                // A length of at most 32 needs only bits 0-5, which leaves the bit above them free
                // for this mark.
                e |= PAIR_LONG;
            }
            // The first byte is the low half of the index, matching how the packing loops load two
            // bytes.
            pairs.codes[a | b << 8] = e & ~std::uint64_t{0xFF};
            pairs.lengths[a | b << 8] = static_cast<std::uint8_t>(length);
            // Only one of the two tables is filled and the other keeps its old contents, so a
            // reader must choose by this same test.
            if (longest <= NARROW_LONGEST) {
                // Two codes of at most 12 bits take 24 of the upper 32 bits, so the low 8 are zero
                // and have room for the length and the mark.
                pairs.narrow[a | b << 8] =
                    static_cast<std::uint32_t>(e >> 32) | static_cast<std::uint32_t>(e & 127u);
            } else {
                pairs.entries[a | b << 8] = e;
            }
        }
    }
}

namespace {

// Packs pairs of codes with a flush after every S pairs. After a flush at most 7 bits remain, and
// a flush takes at most 63, so S pairs of at most (63 - 7) / S bits fit. With CHECKED, a group of S
// pairs of which one is marked PAIR_LONG (longer than that) gets a flush after each pair; a pair
// has at most 32 bits.
// NARROW reads the pairs from `narrow`.
template <unsigned S, bool CHECKED, bool NARROW>
[[gnu::always_inline]] inline std::size_t encode_pairs_with(const PairTable& pairs,
                                                            const EncoderTable& table,
                                                            const std::uint8_t* data,
                                                            std::size_t size, BitWriter& writer,
                                                            std::uint8_t* out) {
    // The element type differs between the two tables, so the choice has to be made at compile
    // time.
    const auto* entries = [&] {
        if constexpr (NARROW) {
            return pairs.narrow;
        } else {
            return pairs.entries;
        }
    }();
    std::uint64_t bits = writer.bits;
    unsigned pending = writer.pending;
    std::uint8_t* p = out;
    // Loads two input bytes as one index. The swap on big-endian hosts keeps the first byte in the
    // low half, as the tables expect.
    auto pair_at = [&](std::size_t i) {
        std::uint16_t index = 0;
        std::memcpy(&index, data + i, 2);
        if constexpr (std::endian::native == std::endian::big) {
            index = static_cast<std::uint16_t>(index << 8 | index >> 8);
        }
        return std::uint64_t{entries[index]};
    };
    auto put = [&](std::uint64_t e) {
        if constexpr (NARROW) {
            // Moves the 32-bit entry back to the top of the word after clearing its 7 low bits, so
            // only code bits reach the stream.
            bits |= ((e & ~std::uint64_t{127}) << 32) >> pending;
        } else {
            bits |= (e & ~std::uint64_t{0xFF}) >> pending;
        }
        // The mask 63 keeps the length and drops the PAIR_LONG mark, which would otherwise add 64.
        pending += static_cast<unsigned>(e & 63u);
    };
    auto put_single = [&](std::uint64_t e) {
        bits |= (e & ~std::uint64_t{0xFF}) >> pending;
        pending += static_cast<unsigned>(e & 0xFFu);
    };
    auto flush = [&] {
        store_be64(p, bits);
        p += pending >> 3;
        bits <<= pending & 56u;
        pending &= 7u;
    };
    std::size_t i = 0;
    // One round takes two groups of S pairs, 4 * S input bytes, and flushes once for each group
    // unless a long pair splits it.
    constexpr std::size_t STEP = 4 * S;
    for (; i + STEP <= size; i += STEP) {
        if constexpr (CHECKED) {
            for (std::size_t k = 0; k < STEP; k += 2 * S) {
                std::uint64_t e[S];
                std::uint64_t marks = 0;
                for (unsigned j = 0; j < S; ++j) {
                    e[j] = pair_at(i + k + 2 * j);
                    // Joining the entries lets a single test find a long pair anywhere in the
                    // group.
                    marks |= e[j];
                }
                if ((marks & PAIR_LONG) != 0) [[unlikely]] {
                    for (unsigned j = 0; j < S; ++j) {
                        // One pair of up to 32 bits behind 7 old ones makes 39, so a flush after
                        // each is enough for any lengths.
                        put(e[j]);
                        flush();
                    }
                } else {
                    for (unsigned j = 0; j < S; ++j) {
                        put(e[j]);
                    }
                    flush();
                }
            }
        } else {
            for (unsigned k = 0; k < S; ++k) {
                put(pair_at(i + 2 * k));
            }
            flush();
            for (unsigned k = S; k < 2 * S; ++k) {
                put(pair_at(i + 2 * k));
            }
            flush();
        }
    }
    // Up to 4 * S - 1 bytes remain, possibly an odd number, so they go through the single codes.
    for (; i < size; ++i) {
        put_single(table[data[i]]);
        flush();
    }
    writer.bits = bits;
    writer.pending = pending;
    return static_cast<std::size_t>(p - out);
}

// Packs pairs of codes with a flush after every S pairs, from the split table. A group whose
// lengths add up to more than fit behind the up to 7 bits left from the last flush gets a flush
// after each pair instead; a pair has at most 32 bits.
template <unsigned S>
[[gnu::always_inline]] inline std::size_t encode_split_with(const PairTable& pairs,
                                                            const EncoderTable& table,
                                                            const std::uint8_t* data,
                                                            std::size_t size, BitWriter& writer,
                                                            std::uint8_t* out) {
    std::uint64_t bits = writer.bits;
    unsigned pending = writer.pending;
    std::uint8_t* p = out;
    auto flush = [&] {
        store_be64(p, bits);
        p += pending >> 3;
        bits <<= pending & 56u;
        pending &= 7u;
    };
    std::size_t i = 0;
    for (; i + 2 * S <= size; i += 2 * S) {
        std::uint64_t c[S];
        unsigned l[S];
        unsigned total = 0;
        for (unsigned j = 0; j < S; ++j) {
            std::uint16_t index = 0;
            std::memcpy(&index, data + i + 2 * j, 2);
            if constexpr (std::endian::native == std::endian::big) {
                index = static_cast<std::uint16_t>(index << 8 | index >> 8);
            }
            c[j] = pairs.codes[index];
            l[j] = pairs.lengths[index];
            total += l[j];
        }
        // Tests the real sum rather than a mark per pair, so one long pair beside short ones still
        // shares a flush. Pairs of 20, 12, 10 and 12 bits make 54 and go together; 20, 14, 12 and
        // 12 make 58 and are flushed one by one.
        if (total > 63 - 7) [[unlikely]] {
            for (unsigned j = 0; j < S; ++j) {
                bits |= c[j] >> pending;
                pending += l[j];
                flush();
            }
        } else {
            for (unsigned j = 0; j < S; ++j) {
                bits |= c[j] >> pending;
                pending += l[j];
            }
            flush();
        }
    }
    for (; i < size; ++i) {
        const std::uint64_t e = table[data[i]];
        bits |= (e & ~std::uint64_t{0xFF}) >> pending;
        pending += static_cast<unsigned>(e & 0xFFu);
        flush();
    }
    writer.bits = bits;
    writer.pending = pending;
    return static_cast<std::size_t>(p - out);
}

template <unsigned S>
[[gnu::target("bmi2")]] std::size_t encode_split_bmi2(const PairTable& pairs,
                                                      const EncoderTable& table,
                                                      const std::uint8_t* data, std::size_t size,
                                                      BitWriter& writer, std::uint8_t* out) {
    return encode_split_with<S>(pairs, table, data, size, writer, out);
}

template <unsigned S>
std::size_t encode_split_plain(const PairTable& pairs, const EncoderTable& table,
                               const std::uint8_t* data, std::size_t size, BitWriter& writer,
                               std::uint8_t* out) {
    return encode_split_with<S>(pairs, table, data, size, writer, out);
}

// Both forms give the same bytes; the processor decides only which instructions shift the bits.
template <unsigned S>
std::size_t encode_split(const PairTable& pairs, const EncoderTable& table,
                         const std::uint8_t* data, std::size_t size, BitWriter& writer,
                         std::uint8_t* out) {
    if (cpu_features().bmi2) {
        return encode_split_bmi2<S>(pairs, table, data, size, writer, out);
    }
    return encode_split_plain<S>(pairs, table, data, size, writer, out);
}

// The same loops with shifts that leave the flags alone, on processors that have them.
template <unsigned S, bool CHECKED, bool NARROW>
[[gnu::target("bmi2")]] std::size_t encode_pairs_bmi2(const PairTable& pairs,
                                                      const EncoderTable& table,
                                                      const std::uint8_t* data, std::size_t size,
                                                      BitWriter& writer, std::uint8_t* out) {
    return encode_pairs_with<S, CHECKED, NARROW>(pairs, table, data, size, writer, out);
}

template <unsigned S, bool CHECKED, bool NARROW>
std::size_t encode_pairs_plain(const PairTable& pairs, const EncoderTable& table,
                               const std::uint8_t* data, std::size_t size, BitWriter& writer,
                               std::uint8_t* out) {
    return encode_pairs_with<S, CHECKED, NARROW>(pairs, table, data, size, writer, out);
}

template <unsigned S, bool CHECKED, bool NARROW>
std::size_t encode_pairs(const PairTable& pairs, const EncoderTable& table,
                         const std::uint8_t* data, std::size_t size, BitWriter& writer,
                         std::uint8_t* out) {
    if (cpu_features().bmi2) {
        return encode_pairs_bmi2<S, CHECKED, NARROW>(pairs, table, data, size, writer, out);
    }
    return encode_pairs_plain<S, CHECKED, NARROW>(pairs, table, data, size, writer, out);
}

}  // namespace

// Packs `size` bytes with the loop chosen by make_pair_table's findings and returns the whole
// bytes stored, leaving up to 7 bits in `writer`. The tests depend on their order: split must come
// before group, because a split code also has group 3 but may contain pairs too long for the
// unchecked loop.
std::size_t encode_block_pairs(const PairTable& pairs, const EncoderTable& table,
                               const std::uint8_t* data, std::size_t size, BitWriter& writer,
                               std::uint8_t* out) {
    // A byte map works only from a byte boundary; with bits pending, each 8-bit code would
    // straddle two output bytes.
    if (pairs.all_bytes && writer.pending == 0) {
        // Byte for byte; the writer stays empty.
        map_bytes(pairs.byte_codes, data, out, size);
        return size;
    }
    if (pairs.split == 4) {
        return encode_split<4>(pairs, table, data, size, writer, out);
    }
    if (pairs.split == 3) {
        return encode_split<3>(pairs, table, data, size, writer, out);
    }
    // With split 0, group 3 means codes of at most 9 bits, so `narrow` is the table that was
    // filled and no pair is above 18 bits.
    if (pairs.group == 3) {
        return encode_pairs<3, false, true>(pairs, table, data, size, writer, out);
    }
    // Checks only where a pair can be too long for its group.
    const bool narrow = pairs.longest <= NARROW_LONGEST;
    if (narrow) {
        return encode_pairs<2, false, true>(pairs, table, data, size, writer, out);
    }
    // Two pairs of at most 28 bits and 7 old bits make exactly 63, so no check is needed up to
    // 14-bit codes.
    if (pairs.longest <= 14) {
        return encode_pairs<2, false, false>(pairs, table, data, size, writer, out);
    }
    return encode_pairs<2, true, false>(pairs, table, data, size, writer, out);
}

namespace {

// Shared by all calls and refilled by each, so two runs of compress_file must not overlap.
PairTable pair_table;

}  // namespace

// Encodes raw_length bytes of `input` and writes the stream without the header. On a failure,
// blocks already written stay in the output.
CompressResult compress_file(std::FILE* input, std::FILE* output) {
    EncoderTable table;
    make_encoder_table(table);
    make_pair_table(table, pair_table);
    // With one byte value only, no code has any bits; that value becomes the final byte.
    int lone_value = -1;
    int present = 0;
    for (int v = 0; v < 256; ++v) {
        if (frequency_table[static_cast<std::size_t>(v)] != 0) {
            ++present;
            lone_value = v;
        }
    }
    const int in_fd = begin_direct_reads(input);
    bool flushed = true;
    const int out_fd = begin_direct_writes(output, flushed);
    if (!flushed) {
        return CompressResult::write_failed;
    }
    BitWriter writer;
    std::uint64_t written = 0;  // bytes handed to the output
    std::size_t filled = 0;     // bytes waiting in output_block
    std::uint64_t left = raw_length;
    while (left > 0) {
        // Never asks for more than raw_length bytes in total, so data beyond the counted size is
        // not encoded.
        const std::size_t want =
            left < INPUT_BLOCK_SIZE ? static_cast<std::size_t>(left) : INPUT_BLOCK_SIZE;
        const std::size_t got = read_block(input, in_fd, input_block, want);
        for (std::size_t at = 0; at < got; at += ENCODE_SLICE) {
            const std::size_t n = got - at < ENCODE_SLICE ? got - at : ENCODE_SLICE;
            filled += encode_block_pairs(pair_table, table, input_block + at, n, writer,
                                         output_block + filled);
            // Checked after each slice, so the next one, or the final byte, is sure to have room.
            if (filled > OUTPUT_BLOCK_SIZE - 2 * ENCODE_SLICE) {
                if (!write_block(output, out_fd, output_block, filled)) {
                    return CompressResult::write_failed;
                }
                written += filled;
                filled = 0;
            }
        }
        // Fewer bytes than were counted means the stream cannot match the size in raw_length, so
        // the run ends without a final byte.
        if (got != want) {
            return CompressResult::input_short;
        }
        left -= got;
    }
    // The last 0 to 7 pending bits sit at the top of the word, with zeros behind them. This byte
    // is written even when no bits are pending, so 16 code bits give 3 bytes.
    std::uint8_t last = static_cast<std::uint8_t>(writer.bits >> 56);
    // All codes have length 0 in this case, so the loop above stored nothing and this byte is the
    // whole stream.
    if (present == 1) {
        last = static_cast<std::uint8_t>(lone_value);
    }
    output_block[filled++] = last;
    if (!write_block(output, out_fd, output_block, filled)) {
        return CompressResult::write_failed;
    }
    written += filled;
    compressed_length = static_cast<std::uint32_t>(written);
    return CompressResult::ok;
}

}  // namespace compressor
