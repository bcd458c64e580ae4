// The decoder's checks and decoding on arbitrary bytes taken as a compressed file. It must
// never crash or hang, and when it accepts a file it must write exactly raw_length bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compressor/decoder.h"

namespace {

compressor::DecodeTables tables;
std::uint64_t written = 0;

ssize_t count_write(void*, const char*, size_t size) {
    written += size;
    return static_cast<ssize_t>(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace compressor;
    if (size < HEADER_SIZE) {
        return 0;
    }
    std::uint8_t bytes[HEADER_SIZE];
    std::memcpy(bytes, data, HEADER_SIZE);
    StreamHeader header;
    parse_header(bytes, header);
    const std::uint64_t stream_bytes = size - HEADER_SIZE;
    if (check_codes(header) != DecodeStatus::ok ||
        check_stream_size(header, stream_bytes) != DecodeStatus::ok) {
        return 0;
    }
    build_decode_tables(header, tables);
    if (!tables.has_codes && header.raw_length > (1u << 22)) {
        return 0;  // a valid file of one value repeated: long to write, nothing to learn
    }
    std::FILE* in = fmemopen(const_cast<std::uint8_t*>(data), size, "rb");
    std::fseek(in, HEADER_SIZE, SEEK_SET);
    cookie_io_functions_t io{};
    io.write = count_write;
    std::FILE* out = fopencookie(nullptr, "wb", io);
    written = 0;
    const DecodeStatus status = decode_stream(header, tables, in, stream_bytes, out);
    std::fclose(in);
    std::fclose(out);
    if (status == DecodeStatus::ok && written != header.raw_length) {
        std::abort();
    }
    return 0;
}
