#include "platform/os/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "platform/os/signals.h"

namespace platform {

namespace {

constexpr int MAX_LINKS = 40;  // as the kernel allows when it follows links itself

// The file a write to `path` ends up in: `path` itself, or the end of its chain of symlinks (a
// dangling link gives the path it points to). False (errno ELOOP) for a loop of links.
bool follow_links(const char* path, std::string& target) {
    target = path;
    for (int i = 0; i < MAX_LINKS; ++i) {
        struct stat st {};
        if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return true;
        }
        char link[PATH_MAX];
        const ssize_t n = readlink(target.c_str(), link, sizeof link - 1);
        if (n < 0) {
            return true;  // let open() report what is wrong with it
        }
        link[n] = '\0';
        if (link[0] == '/') {
            target = link;
        } else {
            const std::string::size_type slash = target.rfind('/');
            target =
                (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
        }
    }
    errno = ELOOP;
    return false;
}

// A name for the temporary beside `target`: ".<name>.<random>" in the same folder.
std::string temporary_name(const std::string& target) {
    static constexpr char DIGITS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[8] = {};
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No entropy yet this early in boot: the process id and clock still differ per run, and
        // O_EXCL below catches the rare collision.
        const unsigned long mix = static_cast<unsigned long>(getpid()) * 2654435761UL ^
                                  static_cast<unsigned long>(clock());
        for (unsigned i = 0; i < sizeof random; ++i) {
            random[i] = static_cast<unsigned char>(mix >> (i * 7U));
        }
    }
    const std::string::size_type slash = target.rfind('/');
    std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.size() > 200) {
        name = "output";  // keeps the temporary's name within the 255 bytes a name may have
    }
    std::string result = folder + "." + name + ".";
    for (unsigned char r : random) {
        result += DIGITS[r % (sizeof DIGITS - 1)];
    }
    return result;
}

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::open(const char* path) {
    discard();
    in_place_ = false;
    regular_ = false;
    // What the path names once the kernel has followed every link, magic ones included.
    struct stat existing {};
    const bool exists = stat(path, &existing) == 0;
    if (!exists && errno != ENOENT) {
        return false;  // a loop of links, a folder that cannot be searched, ...
    }
    if (exists && !S_ISREG(existing.st_mode)) {
        // A device, a FIFO, a terminal: written as it is (a folder is refused by fopen).
        return open_in_place(path);
    }
    regular_ = true;
    if (!follow_links(path, target_)) {
        return false;
    }
    if (exists) {
        struct stat at_target {};
        if (stat(target_.c_str(), &at_target) != 0 || at_target.st_dev != existing.st_dev ||
            at_target.st_ino != existing.st_ino) {
            // Reached through a link that names no path of its own (/dev/stdout on a file that
            // was deleted, say): there is no folder to put a temporary in.
            return open_in_place(path);
        }
        // Replacing a file by rename would get round its own write permission: a file that could
        // not be opened for writing stays refused.
        if (faccessat(AT_FDCWD, target_.c_str(), W_OK, AT_EACCESS) != 0) {
            return false;
        }
    }

    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        written_ = temporary_name(target_);
        // 0666 less the umask, as fopen would create the file.
        fd = ::open(written_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            break;
        }
    }
    if (fd < 0) {
        const int why = errno;
        written_.clear();
        if (exists && (why == EACCES || why == EPERM || why == EROFS)) {
            // No temporary can be made in that folder, but the file itself is writable.
            return open_in_place(path);
        }
        errno = why;
        return false;
    }
    watch_slot_ = signals::watch_output(written_.c_str());
    if (exists) {
        // The new file keeps the old one's owner (where the system lets us) and mode.
        if (existing.st_uid != geteuid() || existing.st_gid != getegid()) {
            (void)fchown(fd, existing.st_uid, existing.st_gid);
        }
        (void)fchmod(fd, existing.st_mode & 07777);
    }
    stream_ = fdopen(fd, "wb");
    if (stream_ == nullptr) {
        const int why = errno;
        ::close(fd);
        discard();
        errno = why;
        return false;
    }
    return true;
}

// Written straight to the path. Nothing is removed afterwards, whatever happens: it is a device,
// or a file in a folder that would not let it be removed.
bool OutputFile::open_in_place(const char* path) {
    in_place_ = true;
    written_ = path;
    stream_ = std::fopen(path, "wb");
    if (stream_ == nullptr) {
        const int why = errno;
        written_.clear();
        in_place_ = false;
        errno = why;
        return false;
    }
    return true;
}

bool OutputFile::finish() {
    if (finished_) {
        return true;
    }
    if (stream_ == nullptr) {
        errno = EBADF;
        return false;
    }
    std::FILE* f = stream_;
    stream_ = nullptr;
    // A write that failed earlier left its reason in errno, as long as nothing came between.
    const int earlier = errno != 0 ? errno : EIO;
    errno = 0;
    bool ok = std::fflush(f) == 0;
    int why = errno != 0 ? errno : EIO;
    if (ok && std::ferror(f) != 0) {
        ok = false;
        why = earlier;
    }
    // No writeback is started here (nor an fsync): a file system that might otherwise leave the
    // replaced name empty after a crash writes a renamed-over file's data itself (ext4's
    // auto_da_alloc), and starting it here made every following run wait for the disk when it
    // freed the file it replaced: tavik took twice as long in back-to-back runs on 8 threads.
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        why = errno;
    }
    if (!ok) {
        discard();
        errno = why;
        return false;
    }
    finished_ = true;
    return true;
}

bool OutputFile::commit() {
    if (!finish()) {
        return false;
    }
    if (!in_place_ && std::rename(written_.c_str(), target_.c_str()) != 0) {
        const int why = errno;
        discard();
        errno = why;
        return false;
    }
    release_watch();
    written_.clear();
    finished_ = false;
    return true;
}

void OutputFile::discard() noexcept {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!written_.empty() && !in_place_) {
        struct stat st {};
        if (lstat(written_.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            unlink(written_.c_str());
        }
    }
    release_watch();
    written_.clear();
    finished_ = false;
}

void OutputFile::release_watch() noexcept {
    signals::forget_output(watch_slot_);
    watch_slot_ = -1;
}

void ensure_standard_descriptors() noexcept {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) {
            continue;
        }
        const int opened = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            ::close(opened);
        }
    }
}

}  // namespace platform
