// An output file written whole or not at all.
//
// For a regular file (or a path where nothing exists yet) the bytes go to a temporary file made
// in the same folder, and commit() puts it in place once everything is written and closed:
// readers of the path see the old file or the complete new one, never a mix, and two runs
// writing the same path at once leave one complete file. When the path is a symlink, the
// temporary goes beside the file it points to, so the link stays a link.
//
// The temporary has no name while it is written where the file system allows it (O_TMPFILE):
// however the run ends, even by SIGKILL, nothing is left of it. It gets a name only when it is
// complete: the output's own when nothing was there, otherwise a short hidden one it is renamed
// from at once. Elsewhere it is a hidden file ".<name>.<random>" from the start. Every name is
// taken relative to the folder, so an output path of any valid length works.
//
// Replacing an existing file: the temporary is made with no permission for anyone but its owner
// (so a private file is never readable by others, not for an instant), and before the rename it
// takes the old file's owner and group (each where the system allows it), extended attributes
// and ACLs, then its permission bits. The result is a new file: other hard links to the old one
// keep the old contents. When the rename is refused although the file may be written (another
// user's file in a sticky folder such as /tmp, a file mounted on its own), the finished data is
// copied into the file itself, with a line on standard error saying that a failure during that
// copy could leave it part-written.
//
// Outputs that are not regular files (/dev/null, a FIFO, a terminal, /dev/stdout) are written
// directly. So is a writable file in a folder where no temporary can be made: there a failed run
// leaves the file as far as it was written, since that folder does not let it be removed either.
//
// Every other way out -- discard(), the destructor without commit(), a fatal signal (see
// platform/os/signals.h) -- removes the temporary and leaves the path exactly as it was.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace platform {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Opens `path` for writing ("wb"). False on failure, with errno telling why; nothing exists
    // then that did not exist before.
    bool open(const char* path);

    // The descriptor to write to, from open() to commit() or discard() (-1 otherwise). Writes
    // through it and through stream() go to the same open file, at one shared offset.
    int descriptor() const noexcept { return fd_; }

    // A stream on the same file (null before open() and after finish(), commit() or discard()).
    std::FILE* stream() const noexcept { return stream_; }

    // Flushes and closes the stream: the bytes are all written, but not yet in place. False when
    // any write or the close failed (errno tells why); the output is then discarded. A program
    // that still has something to print calls this, prints and flushes, then commits: a reader
    // of its messages that has gone away ends it (SIGPIPE) with the path as it was.
    bool finish();

    // finish() unless done, then puts the file in place. False when finish() or putting it in
    // place failed (errno tells why); the path is then as it was before open(), except for a
    // file written in place.
    bool commit();

    // Commits `count` outputs together: each one's bytes are complete before any is put in
    // place, and when one cannot be put in place, those already placed get their old files
    // back (where the file system can exchange two names; elsewhere they stay replaced). False
    // with errno when one failed; `failed` (if given) then names it, and every output is
    // discarded.
    static bool commit_all(OutputFile* outputs, int count, int* failed = nullptr);

    // Drops what was written: the temporary is removed, the path left as it was.
    void discard() noexcept;

    // True when the bytes go straight to the path (not a regular file, or no temporary could be
    // made beside it).
    bool in_place() const noexcept { return in_place_; }

    // True when the output is (or will be) a regular file.
    bool regular() const noexcept { return regular_; }

    // For tests: false makes every temporary a named one from the start, as on a file system
    // without nameless files.
    static void allow_nameless(bool allowed) noexcept;

  private:
    bool open_in_place(const char* path);
    bool make_temporary(mode_t mode);
    bool prepare();
    bool name_temporary();
    bool copy_into_target(int refused);
    void close_all() noexcept;
    void release_watch() noexcept;

    std::FILE* stream_ = nullptr;  // on a duplicate of fd_, so fd_ outlives it
    int fd_ = -1;                  // the temporary, or the path itself when in place
    int folder_fd_ = -1;           // the folder the output ends up in (O_PATH)
    int old_fd_ = -1;              // the file being replaced (O_PATH), -1 when there is none
    struct stat old_ {};           // what it was when the output was opened
    std::string target_;           // the file that ends up holding the output (a symlink's target)
    std::string name_;             // its last part, in folder_fd_
    std::string temporary_;        // the temporary's name in folder_fd_; empty while nameless
    int watch_slot_ = -1;
    bool in_place_ = false;
    bool regular_ = false;
    bool finished_ = false;  // finish() succeeded; commit() has the rest to do
    bool prepared_ = false;  // the temporary carries the old file's metadata and has a name
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file a program
// opens later takes the place of standard input, output or error. Call first thing in main().
void ensure_standard_descriptors() noexcept;

}  // namespace platform
