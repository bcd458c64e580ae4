#include "platform/os/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "platform/os/explain.h"
#include "platform/os/signals.h"

namespace platform {

namespace {

constexpr int MAX_LINKS = 40;  // as the kernel allows when it follows links itself
constexpr int NAME_ATTEMPTS = 100;

bool nameless_allowed = true;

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

// A hidden name for the temporary beside the file `name`: ".<name>.<random>".
std::string temporary_name(const std::string& name) {
    static constexpr char DIGITS[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char random[8] = {};
    if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
        // No entropy yet this early in boot: the process id and clock still differ per run, and
        // O_EXCL (or the link's EEXIST) catches the rare collision.
        const unsigned long mix = static_cast<unsigned long>(getpid()) * 2654435761UL ^
                                  static_cast<unsigned long>(clock());
        for (unsigned i = 0; i < sizeof random; ++i) {
            random[i] = static_cast<unsigned char>(mix >> (i * 7U));
        }
    }
    // Within the 255 bytes a name may have.
    std::string result = "." + (name.size() > 200 ? std::string("output") : name) + ".";
    for (unsigned char r : random) {
        result += DIGITS[r % (sizeof DIGITS - 1)];
    }
    return result;
}

// "/proc/self/fd/<fd>": the open file itself, whatever its name (or none).
struct ProcPath {
    char text[32];
    explicit ProcPath(int fd) { std::snprintf(text, sizeof text, "/proc/self/fd/%d", fd); }
};

// Whether a nameless file can be given a name later (through /proc/self/fd). Looked at once.
bool can_link_nameless() {
    static const bool available = access("/proc/self/fd", X_OK) == 0;
    return available;
}

// Room for every name of a file's extended attributes, and for one value (the kernel's limits).
char xattr_names[65536];
char xattr_value[65536];

// Gives the file open as `fd` the extended attributes (ACLs among them) of the file at `from`,
// each one the system lets us set. A file that had no ACL gets none (the folder's default ACL
// may have given the new file one).
void copy_attributes(const char* from, int fd) {
    const ssize_t length = listxattr(from, xattr_names, sizeof xattr_names);
    if (length < 0) {
        return;  // none to be had: not supported there, or more than the kernel gives
    }
    bool had_acl = false;
    for (ssize_t at = 0; at < length;) {
        const char* name = xattr_names + at;
        at += static_cast<ssize_t>(std::strlen(name)) + 1;
        const ssize_t size = getxattr(from, name, xattr_value, sizeof xattr_value);
        if (size < 0) {
            continue;
        }
        had_acl = had_acl || std::strcmp(name, "system.posix_acl_access") == 0;
        (void)fsetxattr(fd, name, xattr_value, static_cast<std::size_t>(size), 0);
    }
    if (!had_acl) {
        (void)fremovexattr(fd, "system.posix_acl_access");
    }
}

bool exchange_unsupported(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}

// Copies `size` bytes of `from` into `to`, both from their start.
bool copy_bytes(int from, int to, off_t size) {
    off_t in = 0;
    off_t out = 0;
    while (in < size) {
        const ssize_t n =
            copy_file_range(from, &in, to, &out, static_cast<std::size_t>(size - in), 0);
        if (n > 0) {
            continue;
        }
        if (n == 0) {
            errno = EIO;  // the temporary is shorter than it was
            return false;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP &&
            errno != EBADF) {
            return false;
        }
        // No copy in the kernel between these two: through a buffer.
        static char buffer[1 << 17];
        while (in < size) {
            const ssize_t got = pread(from, buffer, sizeof buffer, in);
            if (got <= 0) {
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got == 0) {
                    errno = EIO;
                }
                return false;
            }
            for (ssize_t done = 0; done < got;) {
                const ssize_t put =
                    pwrite(to, buffer + done, static_cast<std::size_t>(got - done), in + done);
                if (put < 0 && errno == EINTR) {
                    continue;
                }
                if (put <= 0) {
                    if (put == 0) {
                        errno = ENOSPC;
                    }
                    return false;
                }
                done += put;
            }
            in += got;
        }
    }
    return true;
}

}  // namespace

void OutputFile::allow_nameless(bool allowed) noexcept {
    nameless_allowed = allowed;
}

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
        // A device, a FIFO, a terminal: written as it is (a folder is refused by open).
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
    const std::string folder = folder_of(target_.c_str());
    const std::string::size_type slash = target_.rfind('/');
    name_ = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    if (name_.empty()) {
        errno = EISDIR;  // "folder/": no file named
        return false;
    }
    folder_fd_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd_ < 0) {
        return false;
    }
    if (exists) {
        old_ = existing;
        old_fd_ = openat(folder_fd_, name_.c_str(), O_PATH | O_CLOEXEC);
    }
    // A new file gets what fopen would give it (0666 less the umask, or the folder's default
    // ACL); a file that replaces another starts with no permission for anyone but its owner, and
    // gets the old one's permissions only once it carries the old one's owner and group.
    if (!make_temporary(exists ? (existing.st_mode & 0700) : 0666)) {
        const int why = errno;
        close_all();
        if (exists && (why == EACCES || why == EPERM || why == EROFS)) {
            // No temporary can be made in that folder, but the file itself is writable.
            return open_in_place(path);
        }
        errno = why;
        return false;
    }
    const int copy = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    stream_ = copy < 0 ? nullptr : fdopen(copy, "wb");
    if (stream_ == nullptr) {
        const int why = errno;
        if (copy >= 0) {
            ::close(copy);
        }
        discard();
        errno = why;
        return false;
    }
    return true;
}

// The temporary in folder_fd_, open as fd_: nameless where the file system allows it (watched
// with no name, so a program that must end at once knows an output was unfinished), otherwise
// a hidden name watched by the signal handlers.
bool OutputFile::make_temporary(mode_t mode) {
    if (nameless_allowed && can_link_nameless()) {
        fd_ = openat(folder_fd_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            watch_slot_ = signals::watch_output_at(folder_fd_, "");
            return true;
        }
        if (errno == EACCES || errno == EPERM || errno == EROFS) {
            return false;  // no file of any kind may be made there
        }
        // Otherwise the file system has no nameless files: a named one then.
    }
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        temporary_ = temporary_name(name_);
        fd_ = openat(folder_fd_, temporary_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd_ >= 0) {
            watch_slot_ = signals::watch_output_at(folder_fd_, temporary_.c_str());
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    temporary_.clear();
    return false;
}

// Written straight to the path. Nothing is removed afterwards, whatever happens: it is a device,
// or a file in a folder that would not let it be removed.
bool OutputFile::open_in_place(const char* path) {
    in_place_ = true;
    fd_ = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    const int copy = fd_ < 0 ? -1 : fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    stream_ = copy < 0 ? nullptr : fdopen(copy, "wb");
    if (stream_ == nullptr) {
        const int why = errno;
        if (copy >= 0) {
            ::close(copy);
        }
        close_all();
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

// Once the bytes are complete: the old file's owner, group, attributes and permission bits, in
// that order (a change of owner clears the set-id bits and file capabilities), and a name for a
// nameless temporary that is to replace a file.
bool OutputFile::prepare() {
    if (prepared_) {
        return true;
    }
    if (old_fd_ >= 0) {
        struct stat now {};
        if (fstat(fd_, &now) == 0) {
            // Apart, so that an owner we may not give still leaves the group we may.
            if (old_.st_uid != now.st_uid) {
                (void)fchown(fd_, old_.st_uid, static_cast<gid_t>(-1));
            }
            if (old_.st_gid != now.st_gid) {
                (void)fchown(fd_, static_cast<uid_t>(-1), old_.st_gid);
            }
        }
        if (can_link_nameless()) {
            copy_attributes(ProcPath(old_fd_).text, fd_);
        } else {
            copy_attributes(target_.c_str(), fd_);
        }
        (void)fchmod(fd_, old_.st_mode & 07777);
        if (temporary_.empty() && !name_temporary()) {
            return false;
        }
    }
    prepared_ = true;
    return true;
}

// Links the nameless temporary in under a hidden name, watched from before it exists.
bool OutputFile::name_temporary() {
    const ProcPath self(fd_);
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        const std::string name = temporary_name(name_);
        const int slot = signals::watch_output_at(folder_fd_, name.c_str());
        if (linkat(AT_FDCWD, self.text, folder_fd_, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            release_watch();
            watch_slot_ = slot;
            temporary_ = name;
            return true;
        }
        const int why = errno;
        signals::forget_output(slot);
        if (why != EEXIST) {
            errno = why;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

// The rename was refused (`refused`), but the file may be written: the finished bytes go into
// it, and the user is told what a failure during that copy would leave.
bool OutputFile::copy_into_target(int refused) {
    explain(program_invocation_short_name,
            "%s cannot be replaced (%s), so the new contents are copied into it; a failure "
            "during this copy could leave it part-written",
            target_.c_str(), std::strerror(refused));
    struct stat written {};
    if (fstat(fd_, &written) != 0) {
        return false;
    }
    const int out = openat(folder_fd_, name_.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (out < 0) {
        return false;
    }
    bool ok = copy_bytes(fd_, out, written.st_size) && ftruncate(out, written.st_size) == 0;
    int why = errno;
    if (::close(out) != 0 && ok) {
        ok = false;
        why = errno;
    }
    errno = why;
    return ok;
}

bool OutputFile::commit() {
    if (!finish()) {
        return false;
    }
    if (in_place_) {
        const int fd = fd_;
        fd_ = -1;
        const bool ok = ::close(fd) == 0;
        const int why = errno;
        discard();
        errno = why;
        return ok;
    }
    int why = 0;
    if (!prepare()) {
        why = errno;
    } else if (temporary_.empty()) {
        // Nothing was there: the nameless file takes the output's own name, unless something
        // came there meanwhile, which it then replaces as any other file.
        if (linkat(AT_FDCWD, ProcPath(fd_).text, folder_fd_, name_.c_str(), AT_SYMLINK_FOLLOW) !=
            0) {
            why = errno;
            if (why == EEXIST) {
                why = name_temporary() ? 0 : errno;
            }
        }
    }
    if (why == 0 && !temporary_.empty()) {
        if (renameat(folder_fd_, temporary_.c_str(), folder_fd_, name_.c_str()) == 0) {
            temporary_.clear();
        } else {
            why = errno;
            if ((why == EPERM || why == EBUSY) && old_fd_ >= 0) {
                why = copy_into_target(why) ? 0 : errno;
            }
        }
    }
    discard();  // the temporary, when it still has a name, and every descriptor
    if (why != 0) {
        errno = why;
        return false;
    }
    return true;
}

bool OutputFile::commit_all(OutputFile* outputs, int count, int* failed) {
    // Each one's state on the way: 0 not yet placed, 1 placed under a name that was free, 2 swapped
    // with the old file (its temporary's name now holds the old one), 3 renamed over it for good,
    // 4 left to copy into the file in place.
    constexpr int MOST = 64;
    unsigned char state[MOST] = {};
    int refusal[MOST] = {};  // why the rename of one left to copy was refused
    int bad = -1;
    int why = 0;
    if (count > MOST) {
        bad = 0;
        why = EINVAL;
    }
    for (int i = 0; bad < 0 && i < count; ++i) {
        if (!outputs[i].finish() || (!outputs[i].in_place_ && !outputs[i].prepare())) {
            bad = i;
            why = errno;
        }
    }
    for (int i = 0; bad < 0 && i < count; ++i) {
        OutputFile& o = outputs[i];
        if (o.in_place_) {
            continue;
        }
        if (o.temporary_.empty()) {
            if (linkat(AT_FDCWD, ProcPath(o.fd_).text, o.folder_fd_, o.name_.c_str(),
                       AT_SYMLINK_FOLLOW) == 0) {
                state[i] = 1;
                continue;
            }
            if (errno != EEXIST || !o.name_temporary()) {
                bad = i;
                why = errno;
                break;
            }
        }
        if (renameat2(o.folder_fd_, o.temporary_.c_str(), o.folder_fd_, o.name_.c_str(),
                      RENAME_EXCHANGE) == 0) {
            state[i] = 2;
            struct stat swapped {};
            if (fstatat(o.folder_fd_, o.temporary_.c_str(), &swapped, AT_SYMLINK_NOFOLLOW) != 0 ||
                !S_ISREG(swapped.st_mode)) {
                bad = i;  // what came there meanwhile is not a file: it goes back
                why = EISDIR;
            }
            continue;
        }
        const int refused = errno;
        if ((refused == EPERM || refused == EBUSY) && o.old_fd_ >= 0) {
            state[i] = 4;
            refusal[i] = refused;
        } else if (exchange_unsupported(refused) && renameat(o.folder_fd_, o.temporary_.c_str(),
                                                             o.folder_fd_, o.name_.c_str()) == 0) {
            state[i] = 3;
            o.temporary_.clear();
        } else if (exchange_unsupported(refused) && (errno == EPERM || errno == EBUSY) &&
                   o.old_fd_ >= 0) {
            state[i] = 4;
            refusal[i] = errno;
        } else {
            bad = i;
            why = exchange_unsupported(refused) ? errno : refused;
        }
    }
    // The copies into files in place come last: they are the one step that cannot be undone.
    for (int i = 0; bad < 0 && i < count; ++i) {
        if (state[i] == 4 && !outputs[i].copy_into_target(refusal[i])) {
            bad = i;
            why = errno;
        }
    }
    if (bad >= 0) {
        for (int i = 0; i < count; ++i) {
            OutputFile& o = outputs[i];
            if (state[i] == 1) {
                struct stat mine {};
                struct stat there {};
                if (fstat(o.fd_, &mine) == 0 &&
                    fstatat(o.folder_fd_, o.name_.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
                    mine.st_dev == there.st_dev && mine.st_ino == there.st_ino) {
                    unlinkat(o.folder_fd_, o.name_.c_str(), 0);
                }
            } else if (state[i] == 2) {
                renameat2(o.folder_fd_, o.temporary_.c_str(), o.folder_fd_, o.name_.c_str(),
                          RENAME_EXCHANGE);
            }
        }
    }
    bool ok = true;
    for (int i = 0; i < count; ++i) {
        OutputFile& o = outputs[i];
        if (bad < 0 && o.in_place_ && o.fd_ >= 0) {
            const int fd = o.fd_;
            o.fd_ = -1;
            if (::close(fd) != 0 && ok) {
                ok = false;
                bad = i;
                why = errno;
            }
        }
        o.discard();  // a temporary's name holds the new file after a failure, else the old one
    }
    if (bad >= 0) {
        if (failed != nullptr) {
            *failed = bad;
        }
        errno = why;
        return false;
    }
    return true;
}

void OutputFile::discard() noexcept {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporary_.empty() && !in_place_ && folder_fd_ >= 0) {
        struct stat st {};
        if (fstatat(folder_fd_, temporary_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(st.st_mode)) {
            unlinkat(folder_fd_, temporary_.c_str(), 0);
        }
    }
    release_watch();
    close_all();
}

void OutputFile::close_all() noexcept {
    for (int* fd : {&fd_, &folder_fd_, &old_fd_}) {
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
    }
    temporary_.clear();
    finished_ = false;
    prepared_ = false;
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
