// The least a two-pass compressor or a one-pass decompressor does, as a floor to time tavik and
// untavik against: map the input, read it `readings` times on `threads` threads (the last
// reading also fills the output's pieces from it), and write the output from one thread by
// position, its blocks reserved beforehand (on a file system that reserves them without
// writing: not on tmpfs, where a reservation fills every page first). The output goes to a
// file beside OUTPUT that then replaces it, as the programs' outputs do.
//
//     floor_probe INPUT READINGS OUTPUT OUTPUT_BYTES [THREADS]
//
// tavik's floor: READINGS 2 and OUTPUT_BYTES the size of its archive; untavik's: the archive as
// INPUT, READINGS 1 and the size of the restored file. With PROBE_PARALLEL set in the
// environment every reading thread writes its own pieces instead, to compare with one writer;
// with PROBE_MAPPED every reading thread copies its pieces straight into the output, which is
// sized first and mapped (no write calls at all: on tmpfs the fastest way measured here).
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr std::size_t CHUNK = 1 << 20;  // input bytes per piece of work

struct Piece {
    const std::uint8_t* data;
    std::size_t size;
    std::uint64_t at;
};

// The one writer: pieces in, pwrite() out, each block free again once written.
struct Writer {
    int fd = -1;
    std::mutex lock;
    std::condition_variable work, done;
    std::vector<Piece> queue;
    std::uint64_t taken = 0, written = 0;
    bool closing = false, failed = false;

    std::uint64_t put(Piece p) {
        std::lock_guard<std::mutex> hold(lock);
        queue.push_back(p);
        work.notify_one();
        return ++taken;
    }
    void wait(std::uint64_t ticket) {
        std::unique_lock<std::mutex> hold(lock);
        done.wait(hold, [&] { return written >= ticket; });
    }
    void run() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            work.wait(hold, [&] { return written < taken || closing; });
            if (written == taken) {
                return;
            }
            const Piece p = queue[written];
            hold.unlock();
            std::size_t off = 0;
            while (off < p.size) {
                const ssize_t n =
                    pwrite(fd, p.data + off, p.size - off, static_cast<off_t>(p.at + off));
                if (n <= 0) {
                    failed = true;
                    break;
                }
                off += static_cast<std::size_t>(n);
            }
            hold.lock();
            ++written;
            done.notify_all();
        }
    }
};

std::uint64_t sum_words(const std::uint8_t* p, std::size_t n) {
    std::uint64_t s = 0;
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        s += w;
    }
    for (; i < n; ++i) {
        s += p[i];
    }
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: floor_probe INPUT READINGS OUTPUT OUTPUT_BYTES [THREADS]\n");
        return 2;
    }
    const int readings = std::max(1, std::atoi(argv[2]));
    const std::string output = argv[3];
    const std::uint64_t out_bytes = std::strtoull(argv[4], nullptr, 10);
    const unsigned threads = argc > 5 ? static_cast<unsigned>(std::max(1, std::atoi(argv[5]))) : 8;

    const int in = open(argv[1], O_RDONLY);
    struct stat st {};
    if (in < 0 || fstat(in, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    const auto in_bytes = static_cast<std::size_t>(st.st_size);
    const std::uint8_t* map = nullptr;
    if (in_bytes > 0) {
        void* m = mmap(nullptr, in_bytes, PROT_READ, MAP_SHARED, in, 0);
        if (m == MAP_FAILED) {
            std::perror("mmap");
            return 1;
        }
        map = static_cast<const std::uint8_t*>(m);
    }
    const std::string temp = output + ".probe-part";
    const int out = open(temp.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (out < 0) {
        std::perror(temp.c_str());
        return 1;
    }
    struct statfs fs {};
    const bool tmpfs = fstatfs(out, &fs) == 0 && fs.f_type == TMPFS_MAGIC;
    if (!tmpfs && out_bytes > 0) {
        fallocate(out, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(out_bytes));
    }

    const std::size_t chunks = std::max<std::size_t>(1, (in_bytes + CHUNK - 1) / CHUNK);
    // Output bytes of chunk c: [c * out_bytes / chunks, (c + 1) * out_bytes / chunks).
    const std::size_t most = static_cast<std::size_t>(out_bytes / chunks + 1);
    std::vector<std::uint8_t> buffers(2 * threads * most + 64);
    const bool parallel = std::getenv("PROBE_PARALLEL") != nullptr;
    // With PROBE_MAPPED every reading thread fills its pieces straight into the output, mapped.
    std::uint8_t* mapped = nullptr;
    if (std::getenv("PROBE_MAPPED") != nullptr && out_bytes > 0) {
        if (ftruncate(out, static_cast<off_t>(out_bytes)) != 0) {
            std::perror("ftruncate");
            return 1;
        }
        void* m = mmap(nullptr, out_bytes, PROT_READ | PROT_WRITE, MAP_SHARED, out, 0);
        if (m == MAP_FAILED) {
            std::perror("mmap");
            return 1;
        }
        mapped = static_cast<std::uint8_t*>(m);
    }
    Writer writer;
    writer.fd = out;
    writer.queue.reserve(chunks);
    std::thread writing([&] { writer.run(); });
    std::atomic<std::uint64_t> total{0};
    for (int r = 0; r < readings; ++r) {
        const bool last = r + 1 == readings;
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> pool;
        for (unsigned t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                std::uint64_t tickets[2] = {0, 0};
                unsigned cur = 0;
                std::uint64_t s = 0;
                for (std::size_t c; (c = next.fetch_add(1)) < chunks;) {
                    const std::size_t from = c * CHUNK;
                    const std::size_t n = from < in_bytes ? std::min(CHUNK, in_bytes - from) : 0;
                    s += sum_words(map + from, n);
                    if (!last) {
                        continue;
                    }
                    const std::uint64_t a = c * out_bytes / chunks;
                    const std::uint64_t b = (c + 1) * out_bytes / chunks;
                    if (mapped == nullptr) {
                        writer.wait(tickets[cur]);
                    }
                    std::uint8_t* buf =
                        mapped != nullptr ? mapped + a : buffers.data() + (2 * t + cur) * most;
                    const auto size = static_cast<std::size_t>(b - a);
                    for (std::size_t done = 0; done < size && n > 0;) {
                        const std::size_t k = std::min(size - done, n);
                        std::memcpy(buf + done, map + from, k);
                        done += k;
                    }
                    if (mapped != nullptr) {
                        continue;
                    }
                    if (parallel) {
                        pwrite(out, buf, size, static_cast<off_t>(a));
                        continue;
                    }
                    tickets[cur] = writer.put(Piece{buf, size, a});
                    cur ^= 1u;
                }
                total += s;
            });
        }
        for (std::thread& t : pool) {
            t.join();
        }
    }
    {
        std::lock_guard<std::mutex> hold(writer.lock);
        writer.closing = true;
    }
    writer.work.notify_one();
    writing.join();
    if (mapped != nullptr) {
        munmap(mapped, out_bytes);
    }
    if (writer.failed || close(out) != 0 || rename(temp.c_str(), output.c_str()) != 0) {
        std::perror(output.c_str());
        unlink(temp.c_str());
        return 1;
    }
    // The sum keeps the readings from being left out; it says nothing.
    return total.load() == 1 ? 3 : 0;
}
