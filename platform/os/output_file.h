// An output file written whole or not at all.
//
// For a regular file (or a path where nothing exists yet) the bytes go to a temporary file made
// beside it, in the same folder, and commit() renames that over the path once everything is
// written, flushed and closed: readers of the path see the old file or the complete new one,
// never a mix, and two runs writing the same path at once leave one complete file. When the path
// is a symlink, the temporary goes beside the file it points to, so the link stays a link.
// An existing file's permission bits (and, where allowed, its owner) carry over to the new one.
//
// Outputs that are not regular files (/dev/null, a FIFO, a terminal, /dev/stdout) are written
// directly. So is a writable file in a folder where no temporary can be made: there a failed run
// leaves the file as far as it was written, since that folder does not let it be removed either.
//
// Every other way out -- discard(), the destructor without commit(), a fatal signal (see
// platform/os/signals.h) -- removes the temporary and leaves the path exactly as it was.
#pragma once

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

    // The stream to write to (null before open() and after finish(), commit() or discard()).
    std::FILE* stream() const noexcept { return stream_; }

    // Flushes and closes the stream: the bytes are all written, but not yet in place. False when
    // any write or the close failed (errno tells why); the output is then discarded. A program
    // that still has something to print calls this, prints and flushes, then commits: a reader
    // of its messages that has gone away ends it (SIGPIPE) with the path as it was.
    bool finish();

    // finish() unless done, then puts the file in place. False when finish() or the rename
    // failed (errno tells why); the path is then as it was before open(), except for a file
    // written in place.
    bool commit();

    // Drops what was written: the temporary is removed, the path left as it was.
    void discard() noexcept;

    // True when the bytes go straight to the path (not a regular file, or no temporary could be
    // made beside it).
    bool in_place() const noexcept { return in_place_; }

    // True when the output is (or will be) a regular file.
    bool regular() const noexcept { return regular_; }

    // Where the bytes are being written: the temporary, or the path itself when in place.
    const std::string& written_path() const noexcept { return written_; }

  private:
    bool open_in_place(const char* path);
    void release_watch() noexcept;

    std::FILE* stream_ = nullptr;
    std::string target_;   // the file that ends up holding the output (a symlink's target)
    std::string written_;  // the temporary, or the path itself when in place
    int watch_slot_ = -1;
    bool in_place_ = false;
    bool regular_ = false;
    bool finished_ = false;  // finish() succeeded; commit() has the rename left to do
};

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file a program
// opens later takes the place of standard input, output or error. Call first thing in main().
void ensure_standard_descriptors() noexcept;

}  // namespace platform
