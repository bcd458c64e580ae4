// The memory of tavik's and untavik's one context (an Encoder or a Decoder), taken when the
// program starts its work rather than laid out in the program image: most of a context is the
// scratch of each thread, and where the address space is limited (ulimit -v) a program image
// that large could not even be started. A context is mapped with scratch for as many threads as
// asked, or for as many as the limit leaves room for, at least one.
#pragma once

#include <cerrno>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "compressor/common/failure.h"

namespace compressor {

// Maps `bytes` of zeroed memory, keeping `spare` more bytes of address space free for what the
// run needs besides (buffers, the threads' stacks); null when that is not possible (errno tells
// why).
void* map_zeroed(std::size_t bytes, std::size_t spare);
void unmap(void* memory, std::size_t bytes) noexcept;

// Address space left free beside a context, for the rest of the run.
inline constexpr std::size_t CONTEXT_SPARE_BYTES = 2 * 1024 * 1024;

// A context whose `scratch` array (one entry for each thread, last in the record) holds only the
// entries mapped: scratch [0, threads()) may be used, the others do not exist.
template <class Context>
class MappedContext {
    static_assert(std::is_standard_layout_v<Context> && std::is_trivially_destructible_v<Context>);

  public:
    MappedContext() = default;
    MappedContext(const MappedContext&) = delete;
    MappedContext& operator=(const MappedContext&) = delete;
    ~MappedContext() { release(); }

    // Bytes of a context with scratch for `threads` threads.
    static std::size_t bytes_for(unsigned threads) noexcept {
        return offsetof(Context, scratch) + threads * sizeof(std::declval<Context&>().scratch[0]);
    }

    // Maps a context with scratch for `wanted` threads, or for fewer when there is no room for
    // them. A memory failure, with the reason of the last mapping, when not even one fits.
    CompressorFailure map(unsigned wanted) {
        release();
        int reason = 0;
        for (unsigned n = wanted; n >= 1; --n) {
            if (void* memory = map_zeroed(bytes_for(n), CONTEXT_SPARE_BYTES)) {
                context_ = static_cast<Context*>(memory);
                threads_ = n;
                return SUCCEEDED;
            }
            reason = errno;
        }
        return {What::memory, reason};
    }

    Context& operator*() const noexcept { return *context_; }
    Context* operator->() const noexcept { return context_; }
    unsigned threads() const noexcept { return threads_; }

  private:
    void release() noexcept {
        if (context_ != nullptr) {
            unmap(context_, bytes_for(threads_));
            context_ = nullptr;
            threads_ = 0;
        }
    }

    Context* context_ = nullptr;
    unsigned threads_ = 0;
};

}  // namespace compressor
