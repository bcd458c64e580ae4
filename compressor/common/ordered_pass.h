// The scheduler of every threaded pass of tavik and untavik: threads take units of work in
// order, do each unit's free part at once, and its ordered steps in unit order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "compressor/common/failure.h"
#include "compressor/common/threads.h"

namespace compressor {

// A pass over `units` units of work on up to MAX_THREADS threads. Each thread takes the next
// unit not taken, runs its free part at once, then its ordered steps 0 .. `steps` - 1 (at most
// STEPS; a pass may use fewer than its type allows): step s of a unit runs once step s of the
// unit before has handed on, and receives what that one handed on (`Handed`; the first unit
// receives `first`). Any unit can end the pass: with a failure, or with success when the work is
// done before its last unit; no unit is taken after, and every thread waiting for its turn is woken
// and stops.
//
// The work is made on each thread by make(thread), and has:
//   bool begin(std::uint64_t unit, const Handed* in_turn)
//       the free part; `in_turn` is what the unit receives at step 0 when the unit was in turn
//       there already as it was taken (and so no other unit can change it), null otherwise;
//   bool step(unsigned s, std::uint64_t unit, Handed& handed)
//       step s, in its turn: `handed` comes as the unit before left it and goes on to the next;
//   bool after(unsigned s, std::uint64_t unit)
//       the rest of step s, once it has handed on.
// Each returns false when the thread is to stop: it ended the pass (end()), or saw it ended. A
// pass of free parts only (no steps: STEPS is 0) needs begin() alone.
template <class Handed, unsigned STEPS>
class OrderedPass {
  public:
    OrderedPass(std::uint64_t units, unsigned steps, const Handed& first = Handed{})
        : units_(units), steps_(steps) {
        for (unsigned s = 0; s < STEPS; ++s) {
            handed_[s] = first;
        }
    }
    OrderedPass(const OrderedPass&) = delete;
    OrderedPass& operator=(const OrderedPass&) = delete;

    // Runs the pass on `threads` threads (run_threads) and returns once every thread stopped.
    template <class Make>
    void run(unsigned threads, Make make) {
        auto thread = [&](unsigned t) {
            auto work = make(t);
            drive(work);
        };
        run_threads(threads, thread);
    }

    // Ends the pass with `failure` (SUCCEEDED: the work is done) and wakes every thread. The
    // first end counts, except that a failure replaces an end with success (a write by
    // position that failed after the unit that completed the work ended it, say).
    void end(CompressorFailure failure) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (!ended_ || (!failure_ && failure)) {
                ended_ = true;
                failure_ = failure;
            }
        }
        for (std::condition_variable& s : signals_) {
            s.notify_all();
        }
    }

    // After run(): why the pass ended (none when it succeeded or ran to its end), and what the
    // last unit to hand on at step s handed on.
    CompressorFailure failure() const { return failure_; }
    const Handed& handed(unsigned s) const { return handed_[s]; }

  private:
    template <class Work>
    void drive(Work& work) {
        std::uint64_t unit = 0;
        bool in_turn = false;
        Handed handed{};
        while (take(unit, in_turn, handed)) {
            if (!work.begin(unit, in_turn ? &handed : nullptr)) {
                return;
            }
            if constexpr (STEPS > 0) {
                for (unsigned s = 0; s < steps_; ++s) {
                    if ((s != 0 || !in_turn) && !wait_turn(s, unit, handed)) {
                        return;
                    }
                    if (!work.step(s, unit, handed)) {
                        return;
                    }
                    hand_on(s, unit, handed);
                    if (!work.after(s, unit)) {
                        return;
                    }
                }
            }
        }
    }

    // The next unit, in `unit`; false when none is left or the pass has ended. `in_turn` tells
    // whether the unit is in turn at step 0 already, and `handed` then holds what it receives.
    bool take(std::uint64_t& unit, bool& in_turn, Handed& handed) {
        std::lock_guard<std::mutex> hold(lock_);
        if (ended_ || next_ >= units_) {
            return false;
        }
        unit = next_++;
        in_turn = steps_ > 0 && turn_[0] == unit;
        if (in_turn) {
            handed = handed_[0];
        }
        return true;
    }

    // Waits until `unit` is in turn at step s, and gives what it receives there in `handed`;
    // false when the pass ended first.
    bool wait_turn(unsigned s, std::uint64_t unit, Handed& handed) {
        std::unique_lock<std::mutex> hold(lock_);
        signals_[unit % SIGNALS].wait(hold, [&] { return ended_ || turn_[s] == unit; });
        if (ended_) {
            return false;
        }
        handed = handed_[s];
        return true;
    }

    // Step s of `unit` is done: the next unit is in turn there, receiving `handed`. Only the
    // thread of the next unit is woken.
    void hand_on(unsigned s, std::uint64_t unit, const Handed& handed) {
        {
            std::lock_guard<std::mutex> hold(lock_);
            handed_[s] = handed;
            turn_[s] = unit + 1;
        }
        signals_[(unit + 1) % SIGNALS].notify_all();
    }

    // Threads hold at most MAX_THREADS units at once: the signals are used round.
    static constexpr unsigned SIGNALS = 2 * MAX_THREADS;

    const std::uint64_t units_;
    const unsigned steps_;
    std::mutex lock_;
    std::condition_variable signals_[SIGNALS];
    // Under the lock (one entry more than the steps, so that a pass without steps has some):
    std::uint64_t next_ = 0;              // the next unit to take
    std::uint64_t turn_[STEPS + 1] = {};  // the unit in turn at each step
    Handed handed_[STEPS + 1];            // what it receives there
    bool ended_ = false;
    CompressorFailure failure_;
};

// What the units of a pass without ordered steps hand on: nothing.
struct NothingHanded {};
using FreePass = OrderedPass<NothingHanded, 0>;

}  // namespace compressor
