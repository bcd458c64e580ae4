// The scheduler of the threaded passes: ordered steps in unit order, what they hand on, a pass
// ended by any unit, and units that are in turn as they are taken.
#include "compressor/common/ordered_pass.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace compressor {
namespace {

struct Chain {
    std::uint64_t last = UINT64_MAX;  // the unit that handed on
    std::uint64_t sum = 0;            // of the units before
};

// What the units of a test pass did, in the order they did it. Written in the ordered steps
// only, which never run at once.
struct Log {
    std::vector<std::uint64_t> steps[2];
    std::atomic<std::uint64_t> afters[2] = {};  // after() runs beside the next unit's step
    std::atomic<std::uint64_t> begun{0};
    std::atomic<std::uint64_t> most_begun{0};
    std::atomic<unsigned> known_wrong{0};  // units whose in_turn value was not what step 0 got
    std::atomic<unsigned> received_wrong{0};
};

// A unit's free part takes a time of its own, so that units finish it out of order.
void dawdle(std::uint64_t unit) {
    std::this_thread::sleep_for(std::chrono::microseconds((unit * 7919) % 300));
}

class Work {
  public:
    Work(OrderedPass<Chain, 2>& pass, Log& log, std::uint64_t fail_at, std::uint64_t done_at)
        : pass_(pass), log_(log), fail_at_(fail_at), done_at_(done_at) {}

    bool begin(std::uint64_t unit, const Chain* in_turn) {
        log_.begun.fetch_add(1);
        std::uint64_t seen = log_.most_begun.load();
        while (unit > seen && !log_.most_begun.compare_exchange_weak(seen, unit)) {
        }
        known_ = in_turn != nullptr;
        if (known_) {
            known_value_ = *in_turn;
        }
        if (unit == fail_at_) {
            pass_.end(CompressorFailure{What::read, 5});
            return false;
        }
        dawdle(unit);
        return true;
    }

    bool step(unsigned s, std::uint64_t unit, Chain& handed) {
        if (s == 0 && known_ &&
            (known_value_.last != handed.last || known_value_.sum != handed.sum)) {
            log_.known_wrong.fetch_add(1);
        }
        const std::uint64_t expected_last = unit == 0 ? UINT64_MAX : unit - 1;
        if (handed.last != expected_last || handed.sum != unit * (unit - 1) / 2 * (s + 1)) {
            log_.received_wrong.fetch_add(1);
        }
        log_.steps[s].push_back(unit);
        if (s == 1 && unit == done_at_) {
            pass_.end(SUCCEEDED);
            return false;
        }
        handed.last = unit;
        handed.sum += unit * (s + 1);
        return true;
    }

    bool after(unsigned s, std::uint64_t unit) {
        (void)unit;
        log_.afters[s].fetch_add(1);
        return true;
    }

  private:
    OrderedPass<Chain, 2>& pass_;
    Log& log_;
    const std::uint64_t fail_at_;
    const std::uint64_t done_at_;
    bool known_ = false;
    Chain known_value_;
};

struct PassCase {
    unsigned threads;
    std::uint64_t units;
};

class OrderedPassRuns : public ::testing::TestWithParam<PassCase> {};

TEST_P(OrderedPassRuns, StepsInUnitOrderEachReceivingWhatTheOneBeforeHandedOn) {
    const PassCase c = GetParam();
    OrderedPass<Chain, 2> pass(c.units, 2);
    Log log;
    pass.run(c.threads, [&](unsigned) { return Work(pass, log, UINT64_MAX, UINT64_MAX); });
    EXPECT_FALSE(pass.failure());
    EXPECT_EQ(log.begun.load(), c.units);
    for (const std::vector<std::uint64_t>& steps : log.steps) {
        ASSERT_EQ(steps.size(), c.units);
        for (std::uint64_t k = 0; k < c.units; ++k) {
            EXPECT_EQ(steps[k], k);
        }
    }
    EXPECT_EQ(log.afters[0].load(), c.units);
    EXPECT_EQ(log.afters[1].load(), c.units);
    EXPECT_EQ(log.received_wrong.load(), 0u);
    EXPECT_EQ(log.known_wrong.load(), 0u);
    const std::uint64_t n = c.units;
    EXPECT_EQ(pass.handed(0).sum, n * (n - 1) / 2);
    EXPECT_EQ(pass.handed(1).sum, n * (n - 1));
    EXPECT_EQ(pass.handed(1).last, n - 1);
}

INSTANTIATE_TEST_SUITE_P(Shapes, OrderedPassRuns,
                         ::testing::Values(PassCase{1, 50}, PassCase{2, 300}, PassCase{3, 1},
                                           PassCase{16, 500}, PassCase{16, 5}),
                         [](const ::testing::TestParamInfo<PassCase>& p) {
                             return std::to_string(p.param.threads) + "_threads_" +
                                    std::to_string(p.param.units) + "_units";
                         });

// A unit that fails in its free part ends the pass: the threads waiting for their turn stop,
// no unit is taken after, and no step runs for it or for any unit after it.
TEST(OrderedPass, AFailureEndsThePassAndWakesEveryWaitingThread) {
    for (const unsigned threads : {1u, 4u, 16u}) {
        OrderedPass<Chain, 2> pass(10000, 2);
        Log log;
        pass.run(threads, [&](unsigned) { return Work(pass, log, 40, UINT64_MAX); });
        EXPECT_EQ(pass.failure().what, What::read) << threads;
        EXPECT_EQ(pass.failure().reason, 5) << threads;
        EXPECT_LT(log.most_begun.load(), 40u + threads) << threads;
        for (const std::vector<std::uint64_t>& steps : log.steps) {
            EXPECT_LE(steps.size(), 40u) << threads;
        }
    }
}

// A unit done early ends the pass with success; a failure after that replaces it.
TEST(OrderedPass, DoneEarlyEndsWithSuccessAndALaterFailureReplacesIt) {
    OrderedPass<Chain, 2> done(10000, 2);
    Log log;
    done.run(8, [&](unsigned) { return Work(done, log, UINT64_MAX, 99); });
    EXPECT_FALSE(done.failure());
    EXPECT_EQ(log.steps[1].size(), 100u);
    EXPECT_EQ(log.steps[1].back(), 99u);
    EXPECT_LT(log.most_begun.load(), 99u + 8);

    done.end(CompressorFailure{What::write, 28});
    EXPECT_EQ(done.failure().what, What::write);
    done.end(CompressorFailure{What::read, 5});
    EXPECT_EQ(done.failure().what, What::write);  // the first failure counts
}

// On one thread every unit is in turn as it is taken, and learns so with what it receives.
TEST(OrderedPass, OnOneThreadEveryUnitIsInTurnWhenTaken) {
    struct Counting {
        OrderedPass<Chain, 1>& pass;
        unsigned& known;
        bool begin(std::uint64_t unit, const Chain* in_turn) {
            known += in_turn != nullptr && in_turn->sum == unit;
            return true;
        }
        bool step(unsigned, std::uint64_t, Chain& handed) {
            ++handed.sum;
            return true;
        }
        bool after(unsigned, std::uint64_t) { return true; }
    };
    OrderedPass<Chain, 1> pass(30, 1);
    unsigned known = 0;
    pass.run(1, [&](unsigned) { return Counting{pass, known}; });
    EXPECT_EQ(known, 30u);
}

// A pass of free parts only: every unit is taken once, by any thread.
TEST(OrderedPass, FreePartsOnlyTakeEveryUnitOnce) {
    struct Taking {
        std::atomic<unsigned>* taken;
        bool begin(std::uint64_t unit, const NothingHanded*) {
            taken[unit].fetch_add(1);
            return true;
        }
    };
    std::atomic<unsigned> taken[700] = {};
    FreePass pass(700, 0);
    pass.run(6, [&](unsigned) { return Taking{taken}; });
    for (const std::atomic<unsigned>& t : taken) {
        EXPECT_EQ(t.load(), 1u);
    }
}

}  // namespace
}  // namespace compressor
