#include "compressor/common/threads.h"

#include <algorithm>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compressor/common/block_io.h"

namespace compressor {

namespace {

// Reads a small text file (its first `size` - 1 bytes at most) into `text`; false when it
// cannot be read or is empty.
bool read_text(const char* path, char* text, std::size_t size) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    std::size_t got = 0;
    const bool read = !read_some(fd, text, size - 1, got);
    close(fd);
    text[got] = '\0';
    return read && got > 0;
}

// Processors allowed by a quota of `quota` microseconds in every `period`, rounded up; 0 when
// there is no limit.
unsigned processors_of_quota(long long quota, long long period) {
    if (quota <= 0 || period <= 0) {
        return 0;
    }
    // Rounds up: a quota of 150000 in a period of 100000 gives 249999 / 100000 = 2.
    const long long n = (quota + period - 1) / period;
    return n > 1024 ? 1024 : static_cast<unsigned>(n < 1 ? 1 : n);
}

// The quota in cgroup `dir` (a folder under a cgroup mount), cgroup v2 or v1; 0 when none.
unsigned quota_in(const char* dir, bool v2) {
    char path[4400];
    char text[256];
    if (v2) {
        // A cpu.max that begins with max sets no limit.
        if (std::snprintf(path, sizeof path, "%s/cpu.max", dir) >= static_cast<int>(sizeof path) ||
            !read_text(path, text, sizeof text) || std::strncmp(text, "max", 3) == 0) {
            return 0;
        }
        long long quota = 0;
        long long period = 0;
        if (std::sscanf(text, "%lld %lld", &quota, &period) != 2) {
            return 0;
        }
        return processors_of_quota(quota, period);
    }
    if (std::snprintf(path, sizeof path, "%s/cpu.cfs_quota_us", dir) >=
            static_cast<int>(sizeof path) ||
        !read_text(path, text, sizeof text)) {
        return 0;
    }
    // cgroup v1 writes -1 for no limit, which processors_of_quota turns into 0.
    const long long quota = std::atoll(text);
    if (std::snprintf(path, sizeof path, "%s/cpu.cfs_period_us", dir) >=
            static_cast<int>(sizeof path) ||
        !read_text(path, text, sizeof text)) {
        return 0;
    }
    return processors_of_quota(quota, std::atoll(text));
}

// The smallest quota on the way from cgroup `group` (a path such as /a/b) up to the root of the
// hierarchy mounted at `mount`; 0 when none is set.
unsigned smallest_quota(const char* mount, const char* group, bool v2) {
    char dir[4200];
    if (std::snprintf(dir, sizeof dir, "%s%s", mount, group) >= static_cast<int>(sizeof dir)) {
        return 0;
    }
    unsigned smallest = 0;
    // The search for a slash starts after the mount, so the mount path itself is not shortened.
    // For /a/b the loop reads mount/a/b, mount/a and then mount, where no slash is left and it
    // stops.
    const std::size_t root = std::strlen(mount);
    for (;;) {
        const unsigned n = quota_in(dir, v2);
        if (n != 0 && (smallest == 0 || n < smallest)) {
            smallest = n;
        }
        char* slash = std::strrchr(dir + root, '/');
        if (slash == nullptr) {
            break;
        }
        *slash = '\0';
    }
    return smallest;
}

}  // namespace

unsigned cgroup_processors(const char* self_cgroup, const char* root) {
    char lines[16384];
    if (!read_text(self_cgroup, lines, sizeof lines)) {
        return 0;
    }
    unsigned smallest = 0;
    char* rest_of_lines = nullptr;
    for (char* line = strtok_r(lines, "\n", &rest_of_lines); line != nullptr;
         line = strtok_r(nullptr, "\n", &rest_of_lines)) {
        // hierarchy-id:controllers:path
        char* first = std::strchr(line, ':');
        char* second = first == nullptr ? nullptr : std::strchr(first + 1, ':');
        if (second == nullptr) {
            continue;
        }
        *first = '\0';
        *second = '\0';
        const char* controllers = first + 1;
        const char* group = second + 1;
        if (std::strcmp(group, "/") == 0) {
            group = "";
        }
        unsigned n = 0;
        char mount[4200];
        if (std::strcmp(line, "0") == 0 && *controllers == '\0') {
            std::snprintf(mount, sizeof mount, "%s", root);
            n = smallest_quota(mount, group, true);
            if (n == 0 && std::snprintf(mount, sizeof mount, "%s/unified", root) <
                              static_cast<int>(sizeof mount)) {
                n = smallest_quota(mount, group, true);
            }
        } else {
            bool has_cpu = false;
            char list[256];
            std::snprintf(list, sizeof list, "%s", controllers);
            char* rest = nullptr;
            for (char* c = strtok_r(list, ",", &rest); c != nullptr;
                 c = strtok_r(nullptr, ",", &rest)) {
                has_cpu = has_cpu || std::strcmp(c, "cpu") == 0;
            }
            if (has_cpu && std::snprintf(mount, sizeof mount, "%s/cpu", root) <
                               static_cast<int>(sizeof mount)) {
                n = smallest_quota(mount, group, false);
                if (n == 0 && std::snprintf(mount, sizeof mount, "%s/cpu,cpuacct", root) <
                                  static_cast<int>(sizeof mount)) {
                    n = smallest_quota(mount, group, false);
                }
            }
        }
        if (n != 0 && (smallest == 0 || n < smallest)) {
            smallest = n;
        }
    }
    return smallest;
}

unsigned usable_processors() {
    unsigned n = 0;
    cpu_set_t set;
    CPU_ZERO(&set);
    // This fails when the kernel's mask is larger than cpu_set_t; n then stays 0 and the hardware
    // count is used, which may itself be 0 when unknown.
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        n = static_cast<unsigned>(CPU_COUNT(&set));
    }
    if (n == 0) {
        const unsigned hardware = std::thread::hardware_concurrency();
        n = hardware == 0 ? 1 : hardware;
    }
    const unsigned quota = cgroup_processors("/proc/self/cgroup", "/sys/fs/cgroup");
    if (quota != 0 && quota < n) {
        n = quota;
    }
    return n < 1 ? 1 : n;
}

unsigned thread_count(unsigned default_most, const char* program) {
    const unsigned usable = usable_processors();
    const unsigned fallback = usable > default_most ? default_most : usable;
    const char* asked = std::getenv("TAVIK_THREADS");
    if (asked == nullptr || *asked == '\0') {
        return fallback;
    }
    // Digits only: a sign, a space, an exponent or a suffix make it no number of threads.
    bool digits = true;
    std::uint64_t n = 0;
    for (const char* c = asked; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') {
            digits = false;
            break;
        }
        // Once past MAX_THREADS, n stops growing, so a long run of digits cannot overflow: 1700
        // gives 1, 17, 17, 17.
        n = n > MAX_THREADS ? n : n * 10 + static_cast<std::uint64_t>(*c - '0');
    }
    if (digits && n >= 1 && n <= MAX_THREADS) {
        return static_cast<unsigned>(n);
    }
    // 0 is all digits but not above the maximum, so it gets the fallback, as text such as 4x does.
    const unsigned used = digits && n > MAX_THREADS ? MAX_THREADS : fallback;
    if (program != nullptr) {
        std::fprintf(stderr, "%s: TAVIK_THREADS=%s is not a number from 1 to %u; using %u %s\n",
                     program, asked, MAX_THREADS, used, used == 1 ? "thread" : "threads");
    }
    return used;
}

unsigned threads_for_size(unsigned threads, std::uint64_t bytes) {
    const unsigned n = threads;
    const char* asked = std::getenv("TAVIK_THREADS");
    if ((asked != nullptr && *asked != '\0') || bytes == 0) {
        return n;
    }
    // 1310720 bytes / 524288 = 2 threads; 100000 bytes give 0, raised to 1.
    const std::uint64_t most = std::max<std::uint64_t>(1, bytes / THREAD_LEAST_BYTES);
    return most < n ? static_cast<unsigned>(most) : n;
}

}  // namespace compressor
