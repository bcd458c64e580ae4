#include "compressor/encode/encode_kernels.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace compressor {

namespace {

// Mean bits of eight bytes up to which four pairs go in one flush.
constexpr double SPLIT_BITS = 40.0;

std::uint16_t pair_index(const std::uint8_t* p) {
    std::uint16_t index = 0;
    std::memcpy(&index, p, 2);
    if constexpr (std::endian::native == std::endian::big) {
        index = static_cast<std::uint16_t>(index << 8 | index >> 8);
    }
    return index;
}

// Packs pairs of codes with a flush after every S pairs. After a flush at most 7 bits remain, and
// a flush takes at most 63, so S pairs of at most (63 - 7) / S bits fit. With CHECKED, a group of
// S pairs of which one is marked PAIR_LONG (longer than that) gets a flush after each pair; a
// pair has at most 32 bits. NARROW reads the pairs from `narrow`.
template <unsigned S, bool CHECKED, bool NARROW>
[[gnu::always_inline]] inline void encode_pairs_with(const PairTable& pairs,
                                                     const std::uint8_t* data, std::size_t size,
                                                     BitWriter& writer) {
    const auto* entries = [&] {
        if constexpr (NARROW) {
            return pairs.narrow;
        } else {
            return pairs.entries;
        }
    }();
    BitWriter w = writer;
    auto pair_at = [&](std::size_t i) { return std::uint64_t{entries[pair_index(data + i)]}; };
    auto put = [&](std::uint64_t e) {
        if constexpr (NARROW) {
            w.put((e & ~std::uint64_t{127}) << 32, static_cast<unsigned>(e & 63u));
        } else {
            w.put(e & ~std::uint64_t{0xFF}, static_cast<unsigned>(e & 63u));
        }
    };
    std::size_t i = 0;
    constexpr std::size_t STEP = 4 * S;
    for (; i + STEP <= size; i += STEP) {
        if constexpr (CHECKED) {
            for (std::size_t k = 0; k < STEP; k += 2 * S) {
                std::uint64_t e[S];
                std::uint64_t marks = 0;
                for (unsigned j = 0; j < S; ++j) {
                    e[j] = pair_at(i + k + 2 * j);
                    marks |= e[j];
                }
                if ((marks & PAIR_LONG) != 0) [[unlikely]] {
                    for (unsigned j = 0; j < S; ++j) {
                        put(e[j]);
                        w.flush();
                    }
                } else {
                    for (unsigned j = 0; j < S; ++j) {
                        put(e[j]);
                    }
                    w.flush();
                }
            }
        } else {
            for (unsigned k = 0; k < S; ++k) {
                put(pair_at(i + 2 * k));
            }
            w.flush();
            for (unsigned k = S; k < 2 * S; ++k) {
                put(pair_at(i + 2 * k));
            }
            w.flush();
        }
    }
    for (; i < size; ++i) {
        const std::uint64_t e = pairs.singles[data[i]];
        w.put(e & ~std::uint64_t{0xFF}, static_cast<unsigned>(e & 0xFFu));
        w.flush();
    }
    writer = w;
}

// Packs pairs of codes with a flush after every S pairs, from the split table. A group whose
// lengths add up to more than fit behind the up to 7 bits left from the last flush gets a flush
// after each pair instead; a pair has at most 32 bits.
template <unsigned S>
[[gnu::always_inline]] inline void encode_split_with(const PairTable& pairs,
                                                     const std::uint8_t* data, std::size_t size,
                                                     BitWriter& writer) {
    BitWriter w = writer;
    std::size_t i = 0;
    for (; i + 2 * S <= size; i += 2 * S) {
        std::uint64_t c[S];
        unsigned l[S];
        unsigned total = 0;
        for (unsigned j = 0; j < S; ++j) {
            const std::uint16_t index = pair_index(data + i + 2 * j);
            c[j] = std::uint64_t{pairs.codes[index]} << 32;
            l[j] = pairs.lengths[index];
            total += l[j];
        }
        if (total > 63 - 7) [[unlikely]] {
            for (unsigned j = 0; j < S; ++j) {
                w.put(c[j], l[j]);
                w.flush();
            }
        } else {
            for (unsigned j = 0; j < S; ++j) {
                w.put(c[j], l[j]);
            }
            w.flush();
        }
    }
    for (; i < size; ++i) {
        const std::uint64_t e = pairs.singles[data[i]];
        w.put(e & ~std::uint64_t{0xFF}, static_cast<unsigned>(e & 0xFFu));
        w.flush();
    }
    writer = w;
}

// Each loop in two forms: with shifts that leave the flags alone, on processors that have them,
// and portable.
template <unsigned S>
[[gnu::target("bmi2")]] void encode_split_bmi2(const PairTable& pairs, const std::uint8_t* data,
                                               std::size_t size, BitWriter& writer) {
    encode_split_with<S>(pairs, data, size, writer);
}

template <unsigned S>
void encode_split_plain(const PairTable& pairs, const std::uint8_t* data, std::size_t size,
                        BitWriter& writer) {
    encode_split_with<S>(pairs, data, size, writer);
}

template <unsigned S, bool CHECKED, bool NARROW>
[[gnu::target("bmi2")]] void encode_pairs_bmi2(const PairTable& pairs, const std::uint8_t* data,
                                               std::size_t size, BitWriter& writer) {
    encode_pairs_with<S, CHECKED, NARROW>(pairs, data, size, writer);
}

template <unsigned S, bool CHECKED, bool NARROW>
void encode_pairs_plain(const PairTable& pairs, const std::uint8_t* data, std::size_t size,
                        BitWriter& writer) {
    encode_pairs_with<S, CHECKED, NARROW>(pairs, data, size, writer);
}

template <unsigned S, bool CHECKED, bool NARROW>
EncodeKernel pairs_kernel(const CpuFeatures& features) {
    return features.bmi2 ? encode_pairs_bmi2<S, CHECKED, NARROW>
                         : encode_pairs_plain<S, CHECKED, NARROW>;
}

template <unsigned S>
EncodeKernel split_kernel(const CpuFeatures& features) {
    return features.bmi2 ? encode_split_bmi2<S> : encode_split_plain<S>;
}

// The loop for the shape of the code.
EncodeKernel choose_kernel(const PairTable& pairs, const CpuFeatures& features) {
    if (pairs.split == 4) {
        return split_kernel<4>(features);
    }
    if (pairs.split == 3) {
        return split_kernel<3>(features);
    }
    if (pairs.group == 3) {
        return pairs_kernel<3, false, true>(features);
    }
    // Checks only where a pair can be too long for its group.
    if (pairs.longest <= NARROW_LONGEST) {
        return pairs_kernel<2, false, true>(features);
    }
    if (pairs.longest <= 14) {
        return pairs_kernel<2, false, false>(features);
    }
    return pairs_kernel<2, true, false>(features);
}

}  // namespace

void make_pair_table(const CodeTable& codes, const CodeLengths& lengths, PairTable& pairs,
                     const CpuFeatures& features) {
    const std::uint64_t* table = pairs.singles;
    unsigned longest = 0;
    for (std::size_t c = 0; c < 256; ++c) {
        const unsigned length = lengths[c];
        pairs.singles[c] =
            length == 0 ? 0 : (static_cast<std::uint64_t>(codes[c]) << (64 - length)) | length;
        longest = length > longest ? length : longest;
    }
    pairs.longest = longest;
    // How many codes have each length; a code of L bits stands for about 2^-L of the input.
    double with_length[MAX_CODE_LENGTH + 1] = {};
    for (std::size_t c = 0; c < 256; ++c) {
        if (lengths[c] != 0) {
            with_length[lengths[c]] += 1.0;
        }
    }
    // The share of pairs above 18 bits.
    double long_share = 0.0;
    for (int la = 1; la <= MAX_CODE_LENGTH; ++la) {
        for (int lb = 1; lb <= MAX_CODE_LENGTH; ++lb) {
            if (la + lb > 18) {
                long_share += with_length[la] * with_length[lb] * std::ldexp(1.0, -(la + lb));
            }
        }
    }
    pairs.group = long_share < 0.01 ? 3 : 2;
    // Codes that are mostly short (text): as many pairs per flush as usually fit, by the mean
    // length; a group that does not fit is written with a flush after each pair.
    double mean_length = 0.0;
    for (int length = 1; length <= MAX_CODE_LENGTH; ++length) {
        mean_length += with_length[length] * std::ldexp(static_cast<double>(length), -length);
    }
    pairs.split = 0;
    if (pairs.group == 3 && longest > 9) {
        pairs.split = 8 * mean_length <= SPLIT_BITS ? 4 : 3;
    }
    // At most 63 bits may be pending at a flush, 7 of them left from the one before.
    const unsigned fits = (63 - 7) / pairs.group;
    pairs.all_bytes = true;
    for (std::size_t c = 0; c < 256; ++c) {
        pairs.all_bytes = pairs.all_bytes && lengths[c] == 8;
        pairs.byte_codes[c] = static_cast<std::uint8_t>(table[c] >> 56);
    }
    // Every pair, into the one table the kernel reads.
    auto fill = [&](auto store) {
        for (std::size_t b = 0; b < 256; ++b) {
            const std::uint64_t second = table[b] & ~std::uint64_t{0xFF};
            const unsigned second_length = lengths[b];
            for (std::size_t a = 0; a < 256; ++a) {
                const unsigned first_length = lengths[a];
                const unsigned length = first_length + second_length;
                std::uint64_t e = (table[a] & ~std::uint64_t{0xFF}) | (second >> first_length);
                e |= length | (length > fits ? PAIR_LONG : 0);
                store(a | b << 8, e, length);
            }
        }
    };
    if (pairs.split != 0) {
        fill([&](std::size_t i, std::uint64_t e, unsigned length) {
            pairs.codes[i] = static_cast<std::uint32_t>(e >> 32);
            pairs.lengths[i] = static_cast<std::uint8_t>(length);
        });
    } else if (longest <= NARROW_LONGEST) {
        fill([&](std::size_t i, std::uint64_t e, unsigned) {
            pairs.narrow[i] =
                static_cast<std::uint32_t>(e >> 32) | static_cast<std::uint32_t>(e & 127u);
        });
    } else {
        fill([&](std::size_t i, std::uint64_t e, unsigned) { pairs.entries[i] = e; });
    }
    pairs.kernel = choose_kernel(pairs, features);
    pairs.map_bytes = choose_byte_map(features);
}

}  // namespace compressor
