// The threads of tavik's and untavik's passes: how many to use, running a pass on them, and the
// one lock and signal by which they wait for each other.
#pragma once

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace compressor {

// Threads a context has scratch for, and the most that are used unless TAVIK_THREADS asks for
// more: beyond this the passes gain nothing, as reading and writing the files limits them.
inline constexpr unsigned MAX_THREADS = 16;
inline constexpr unsigned DEFAULT_MAX_THREADS = 8;

// Processors this process may run on: its affinity mask, limited by the CPU quota of its cgroup
// (cgroup v2 cpu.max, or v1 cpu.cfs_quota_us over cpu.cfs_period_us). At least 1.
unsigned usable_processors();

// Threads for a run: TAVIK_THREADS when it is a number from 1 (up to MAX_THREADS), otherwise
// the usable processors, at most DEFAULT_MAX_THREADS.
unsigned thread_count();

// Runs work(t) for t = 0 .. count - 1 at once, each on a thread of its own (t = 0 on the
// caller's), and returns when all have returned. When no more threads can be started, the work
// runs on those that were; every pass takes its units of work as a thread becomes free, so
// fewer threads only take longer.
template <class Work>
void run_threads(unsigned count, Work& work) {
    std::thread threads[MAX_THREADS];
    unsigned started = 1;
    for (; started < count && started < MAX_THREADS; ++started) {
        try {
            threads[started] = std::thread([&work, started] { work(started); });
        } catch (const std::system_error&) {
            break;
        }
    }
    work(0u);
    for (unsigned t = 1; t < started; ++t) {
        threads[t].join();
    }
}

// The state that the threads of a pass share is read and changed only under this lock; every
// change wakes the threads that wait for one.
class Baton {
  public:
    // Waits until ready() (called with the lock held) is true, then runs then() under the lock;
    // as then() may change the state, the other waiting threads are woken afterwards.
    template <class Ready, class Then>
    void wait(Ready ready, Then then) {
        {
            std::unique_lock<std::mutex> hold(lock_);
            changed_.wait(hold, ready);
            then();
        }
        changed_.notify_all();
    }
    // Runs change() under the lock and wakes every waiting thread.
    template <class Change>
    void change(Change change) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            change();
        }
        changed_.notify_all();
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
};

}  // namespace compressor
