// How many threads tavik and untavik take.
#include "compressor/common/threads.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <algorithm>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/process.h"

namespace compressor {
namespace {

// Sets TAVIK_THREADS (or removes it) for the life of the object.
class ThreadsVariable {
  public:
    explicit ThreadsVariable(const char* value) {
        // The old value is copied into a string before the variable is changed, since setenv and
        // unsetenv may invalidate the pointer that getenv returned.
        if (const char* old = std::getenv("TAVIK_THREADS")) {
            saved_ = old;
            had_ = true;
        }
        // A null pointer removes the variable, while "" sets it to an empty value; the cases
        // "unset" and "empty" need both.
        if (value != nullptr) {
            setenv("TAVIK_THREADS", value, 1);
        } else {
            unsetenv("TAVIK_THREADS");
        }
    }
    ~ThreadsVariable() {
        // had_ tells a variable that was absent from one that was set but empty, which saved_
        // alone could not, so each is put back as it was.
        if (had_) {
            setenv("TAVIK_THREADS", saved_.c_str(), 1);
        } else {
            unsetenv("TAVIK_THREADS");
        }
    }

  private:
    std::string saved_;
    bool had_ = false;
};

// The count expected when TAVIK_THREADS does not choose: the usable processors, capped at
// DEFAULT_MAX_THREADS. It is worked out at run time because it depends on the machine the test
// runs on.
unsigned usual() {
    const unsigned n = usable_processors();
    return n > DEFAULT_MAX_THREADS ? DEFAULT_MAX_THREADS : n;
}

struct VariableCase {
    const char* name;
    const char* value;
    unsigned expected;  // 0: what the processors give
};

class ThreadCount : public ::testing::TestWithParam<VariableCase> {};

TEST_P(ThreadCount, FollowsTavikThreads) {
    ThreadsVariable variable(GetParam().value);
    const unsigned expected = GetParam().expected == 0 ? usual() : GetParam().expected;
    EXPECT_EQ(thread_count(), expected);
    // untavik's lower default most applies only where the variable does not choose.
    const unsigned expected_decode =
        GetParam().expected == 0 ? std::min(usual(), DECODE_DEFAULT_MAX_THREADS) : expected;
    // A valid value wins over the lower default passed here: "3" must give 3 from both calls, and
    // "99" must give MAX_THREADS from both.
    EXPECT_EQ(thread_count(DECODE_DEFAULT_MAX_THREADS), expected_decode);
}

// Text that is not wholly a positive number falls back to the default, so "4x" is not read as 4. A
// number that is too large is lowered to MAX_THREADS instead. The names become part of the test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Values, ThreadCount,
    ::testing::Values(VariableCase{"unset", nullptr, 0}, VariableCase{"empty", "", 0},
                      VariableCase{"one", "1", 1}, VariableCase{"three", "3", 3},
                      VariableCase{"above_the_most", "99", MAX_THREADS},
                      VariableCase{"zero", "0", 0}, VariableCase{"negative", "-2", 0},
                      VariableCase{"not_a_number", "four", 0},
                      VariableCase{"number_and_more", "4x", 0}),
    [](const ::testing::TestParamInfo<VariableCase>& p) { return p.param.name; });

// One processor allowed: one thread, whatever the machine has.
TEST(ThreadCount, OneProcessorGivesOneThread) {
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    int first = 0;
    // Takes a processor from the present mask instead of assuming number 0: with only 4 to 7
    // allowed, it picks 4.
    while (!CPU_ISSET(first, &before)) {
        ++first;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    ThreadsVariable variable(nullptr);
    // These two are EXPECT and not ASSERT so that a failure still reaches the call that restores
    // the mask; returning here would leave later tests on one processor.
    EXPECT_EQ(usable_processors(), 1u);
    EXPECT_EQ(thread_count(), 1u);
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(usable_processors() <= static_cast<unsigned>(CPU_COUNT(&before)), true);
}

// A CPU quota in a cgroup hierarchy laid out as under /sys/fs/cgroup.
struct QuotaCase {
    const char* name;
    const char* self_cgroup;                                 // what /proc/self/cgroup says
    std::vector<std::pair<const char*, const char*>> files;  // path under the root, contents
    // 0 means that no limit was found, not that no processor may be used.
    unsigned expected;
};

class CgroupQuota : public ::testing::TestWithParam<QuotaCase> {};

TEST_P(CgroupQuota, GivesTheProcessorsItAllows) {
    test_support::TempDir dir;
    for (const auto& [path, contents] : GetParam().files) {
        const std::string full = dir.path() + "/" + path;
        // Creates each parent directory in turn, starting the search just past the root: for
        // "a/b/cpu.max" it makes "a", then "a/b". The result of mkdir is ignored because an
        // earlier file of the same case may already have made the directory.
        for (std::size_t slash = full.find('/', dir.path().size() + 1); slash != std::string::npos;
             slash = full.find('/', slash + 1)) {
            mkdir(full.substr(0, slash).c_str(), 0700);
        }
        test_support::write_file(full, contents);
    }
    test_support::write_file(dir.file("self_cgroup"), GetParam().self_cgroup);
    EXPECT_EQ(cgroup_processors(dir.file("self_cgroup").c_str(), dir.path().c_str()),
              GetParam().expected);
}

// A quota is divided by its period and rounded up: 250000 / 100000 is 2.5 and gives 3. A limit on
// a parent also holds for its children, so "a" with 100000 / 100000 gives 1 although "a/b" says
// max.
INSTANTIATE_TEST_SUITE_P(
    Hierarchies, CgroupQuota,
    ::testing::Values(
        QuotaCase{"v2_no_limit", "0::/user.slice\n", {{"user.slice/cpu.max", "max 100000\n"}}, 0},
        QuotaCase{"v2_two_and_a_half", "0::/box\n", {{"box/cpu.max", "250000 100000\n"}}, 3},
        QuotaCase{"v2_limit_on_a_parent",
                  "0::/a/b\n",
                  {{"a/cpu.max", "100000 100000\n"}, {"a/b/cpu.max", "max 100000\n"}},
                  1},
        QuotaCase{"v2_in_a_namespace", "0::/\n", {{"cpu.max", "400000 100000\n"}}, 4},
        QuotaCase{"v1_quota",
                  "4:cpu,cpuacct:/docker/x\n1:memory:/docker/x\n",
                  {{"cpu,cpuacct/docker/x/cpu.cfs_quota_us", "200000\n"},
                   {"cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"}},
                  2},
        QuotaCase{"v1_unlimited",
                  "3:cpu:/\n",
                  {{"cpu/cpu.cfs_quota_us", "-1\n"}, {"cpu/cpu.cfs_period_us", "100000\n"}},
                  0},
        QuotaCase{"nothing_mounted", "0::/gone\n", {}, 0}),
    [](const ::testing::TestParamInfo<QuotaCase>& p) { return p.param.name; });

}  // namespace
}  // namespace compressor
