// The threads of tavik's and untavik's passes: how many to use, and running a pass on them (the
// order in which they take and finish their units is OrderedPass's, in ordered_pass.h).
#pragma once

#include <cstdint>
#include <system_error>
#include <thread>

namespace compressor {

// Threads a context has scratch for, and the most that are used unless TAVIK_THREADS asks for
// more: beyond this the passes gain nothing, as reading and writing the files limits them.
inline constexpr unsigned MAX_THREADS = 16;
inline constexpr unsigned DEFAULT_MAX_THREADS = 8;
// untavik's default most. Its units hand their output on to each other in order; measured with
// writes by position, 8 threads decoded 1.04 to 1.19 times as fast as 4 (to ext4 and to tmpfs).
inline constexpr unsigned DECODE_DEFAULT_MAX_THREADS = 8;
// The most threads that restore a stream of 8-bit codes, which is only copying through a table:
// more only wait for each other on the output's locks (measured: 8 threads took 1.05 to 1.14
// times as long as 4).
inline constexpr unsigned COPY_MAX_THREADS = 4;

// Processors this process may run on: its affinity mask, limited by the CPU quota of its cgroup
// (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us over cpu.cfs_period_us). At least 1.
unsigned usable_processors();

// The processors the smallest CPU quota allows on the way from each cgroup named in
// `self_cgroup` (as /proc/self/cgroup lists them) up to the root of its hierarchy under `root`
// (as /sys/fs/cgroup), rounded up; 0 when no quota is set.
unsigned cgroup_processors(const char* self_cgroup, const char* root);

// Threads for a run: TAVIK_THREADS when it is a number from 1 to MAX_THREADS; MAX_THREADS when it
// is a larger number; otherwise (unset or empty, or not a number of threads) the usable
// processors, at most `default_most`. When the variable is set but not used as given, and
// `program` is not null, one line on standard error says what was given and what is used.
unsigned thread_count(unsigned default_most = DEFAULT_MAX_THREADS, const char* program = nullptr);

// Below this many bytes per thread, starting a thread costs more than it saves. Measured on 8
// cores: at 1 MiB one thread was the fastest for tavik, and at 2 and 4 MiB two and four threads
// were faster than eight (0.4 to 0.8 ms of a 4.6 to 6.3 ms run).
inline constexpr std::uint64_t THREAD_LEAST_BYTES = 1024 * 1024;

// `threads` for a run over `bytes` bytes: unless TAVIK_THREADS is set, no more than
// THREAD_LEAST_BYTES go into `bytes` (at least 1); 0 bytes (a size not known) limits nothing.
unsigned threads_for_size(unsigned threads, std::uint64_t bytes);

// Runs work(t) for t = 0 .. count - 1 at once, each on a thread of its own, and returns when all
// have returned; with one thread, on the caller's. The caller only waits: a thread started
// while its parent runs on would share the parent's processor until the scheduler moves it,
// which on a short pass it often does not. When no more threads can be started, the work runs
// on those that were; every pass takes its units of work as a thread becomes free, so fewer
// threads only take longer.
template <class Work>
void run_threads(unsigned count, Work& work) {
    std::thread threads[MAX_THREADS];
    unsigned started = 0;
    if (count > 1) {
        for (; started < count && started < MAX_THREADS; ++started) {
            try {
                threads[started] = std::thread([&work, started] { work(started); });
            } catch (const std::system_error&) {
                break;
            }
        }
    }
    if (started == 0) {
        work(0u);
    }
    for (unsigned t = 0; t < started; ++t) {
        threads[t].join();
    }
}

}  // namespace compressor
