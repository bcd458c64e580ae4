#include "compressor/common/context_memory.h"

#include <sys/mman.h>

#include <cerrno>

namespace compressor {

namespace {

std::size_t page_rounded(std::size_t bytes) {
    constexpr std::size_t PAGE = 4096;
    return (bytes + PAGE - 1) / PAGE * PAGE;
}

}  // namespace

void* map_zeroed(std::size_t bytes, std::size_t spare) {
    const std::size_t kept = page_rounded(bytes);
    const std::size_t total = kept + page_rounded(spare);
    // The spare room is mapped with the rest and given back at once: the mapping shows that the
    // limit has room for both.
    void* memory = mmap(nullptr, total, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) {
        return nullptr;
    }
    if (total != kept) {
        munmap(static_cast<char*>(memory) + kept, total - kept);
    }
    return memory;
}

void unmap(void* memory, std::size_t bytes) noexcept {
    if (memory != nullptr) {
        munmap(memory, page_rounded(bytes));
    }
}

}  // namespace compressor
