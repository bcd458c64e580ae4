// tavik_arrival <file.tvk> <bytes>...: how much of a tavik file's contents is restored while
// the file arrives, for bench/experiment. For each byte count given it prints one line: the
// number of restored bytes whose whole code lies within the first that many bytes of the file
// (0 until the 772-byte header is in).
//
// TEMPORARY STAND-IN: a plain bit-by-bit decoder of the file format; to be replaced by the
// compressor's streaming decoder (the code untavik runs on a pipe) once that is in.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr std::size_t HEADER_SIZE = 772;
constexpr std::size_t MAX_FILE = 4 << 20;
constexpr int MAX_LENGTH = 16;

std::uint8_t file_bytes[MAX_FILE];
// The byte value of each code, by length and code; -1 where no code.
std::int16_t value_of[MAX_LENGTH + 1][1 << MAX_LENGTH];
// The file's byte count at which each restored byte's code is complete (files of at most
// 1 MiB restored).
std::uint32_t complete_at[1 << 20];

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fputs("Usage: tavik_arrival <file.tvk> <bytes>...\n", stderr);
        return 1;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (in == nullptr) {
        std::fprintf(stderr, "tavik_arrival: cannot open %s\n", argv[1]);
        return 1;
    }
    const std::size_t size = std::fread(file_bytes, 1, MAX_FILE, in);
    std::fclose(in);
    if (size < HEADER_SIZE) {
        std::fprintf(stderr, "tavik_arrival: %s is not a tavik file\n", argv[1]);
        return 1;
    }
    const std::uint32_t raw_length = static_cast<std::uint32_t>(
        file_bytes[0] | file_bytes[1] << 8 | file_bytes[2] << 16 | file_bytes[3] << 24);
    for (auto& row : value_of) {
        for (auto& v : row) {
            v = -1;
        }
    }
    int codes = 0;
    for (int v = 0; v < 256; ++v) {
        const int length = file_bytes[4 + 512 + v];
        const int code = file_bytes[4 + 2 * v] | file_bytes[4 + 2 * v + 1] << 8;
        if (length > MAX_LENGTH || code >= (1 << length)) {
            std::fprintf(stderr, "tavik_arrival: %s has a bad code\n", argv[1]);
            return 1;
        }
        if (length > 0) {
            value_of[length][code] = static_cast<std::int16_t>(v);
            ++codes;
        }
    }
    std::size_t restored = 0;
    if (codes == 0) {
        // One byte value repeated: all of it comes with the final byte.
        for (; restored < raw_length && restored < sizeof complete_at / 4; ++restored) {
            complete_at[restored] = static_cast<std::uint32_t>(HEADER_SIZE + 1);
        }
    } else {
        int length = 0;
        int code = 0;
        const std::size_t bits = (size - HEADER_SIZE) * 8;
        for (std::size_t bit = 0; bit < bits && restored < raw_length && restored < (1 << 20);
             ++bit) {
            const int b = file_bytes[HEADER_SIZE + bit / 8] >> (7 - bit % 8) & 1;
            code = code << 1 | b;
            ++length;
            if (length > MAX_LENGTH) {
                break;
            }
            if (value_of[length][code] >= 0) {
                complete_at[restored++] = static_cast<std::uint32_t>(HEADER_SIZE + bit / 8 + 1);
                length = 0;
                code = 0;
            }
        }
    }
    std::size_t done = 0;
    for (int i = 2; i < argc; ++i) {
        const unsigned long long n = std::strtoull(argv[i], nullptr, 10);
        while (done < restored && complete_at[done] <= n) {
            ++done;
        }
        std::printf("%zu\n", done);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
