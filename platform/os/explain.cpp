/*
 * Builds the one-line explanations that follow a failure message and writes them to standard
 * error. The more specific functions each compose a sentence and pass it to explain, the one place
 * that prints. Those for open and write failures take their advice from open_advice, which picks
 * it by errno value and uses folder_of and shell_word to put paths into the commands it suggests.
 * The error comes in as an argument, since calls made on the way, such as stat, may change errno.
 */
#include "platform/os/explain.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

bool plain_shell_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("./_-+,:=@%^", c) != nullptr;
}

bool exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// What a file of this type is, as a noun phrase; nullptr for a regular file.
const char* file_type_phrase(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a named pipe (FIFO)";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return S_ISREG(mode) ? nullptr : "a special file";
}

}  // namespace

const char* program_name(const char* argv0) {
    if (argv0 == nullptr || *argv0 == '\0') {
        return "program";
    }
    const char* slash = std::strrchr(argv0, '/');
    return slash == nullptr ? argv0 : slash + 1;
}

void explain(const char* program, const char* format, ...) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: ", program);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

std::string shell_word(const char* text) {
    // An empty text is not plain: it must become '' or the word would vanish from the command.
    bool plain = *text != '\0';
    for (const char* p = text; *p != '\0'; ++p) {
        plain = plain && plain_shell_character(*p);
    }
    if (plain) {
        return text;
    }
    std::string quoted = "'";
    for (const char* p = text; *p != '\0'; ++p) {
        if (*p == '\'') {
            // Nothing can be escaped inside single quotes, so the quoting is closed, an escaped
            // quote added and the quoting reopened: it's becomes 'it'\''s'.
            quoted += "'\\''";
        } else {
            quoted += *p;
        }
    }
    return quoted + "'";
}

std::string folder_of(const char* path) {
    std::string p = path;
    // Trailing slashes go first, so that out/new/ gives out and not out/new; the size test leaves
    // a lone / standing.
    while (p.size() > 1 && p.back() == '/') {
        p.pop_back();
    }
    const std::size_t slash = p.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    if (slash == 0) {
        return "/";
    }
    return p.substr(0, slash);
}

std::string open_advice(const char* path, int error, bool writing) {
    switch (error) {
        case ENOENT:
            if (writing) {
                const std::string folder = folder_of(path);
                // Creating a file needs its folder to exist, not the file itself, so the folder is
                // looked at first. When it is there, the cause lies elsewhere and only the general
                // advice is left.
                if (!exists(folder)) {
                    return "the folder " + folder + " does not exist: make it first (mkdir -p " +
                           shell_word(folder.c_str()) + ") or write somewhere else";
                }
                return "check the path";
            }
            return "check the name and the folder it is in (ls " +
                   shell_word(folder_of(path).c_str()) + ")";
        case EACCES:
        case EPERM:
            if (writing) {
                // Creating a file depends on the folder's permissions, hence ls -ld, which lists
                // the folder itself and not its contents.
                return "choose a folder you may write to, or check the permissions (ls -ld " +
                       shell_word(folder_of(path).c_str()) + ")";
            }
            return "check the permissions of the file and its folders (ls -l " + shell_word(path) +
                   ")";
        case EISDIR:
            return "that is a folder; give the name of a file";
        case ENOTDIR:
            return "a part of the path is a file, not a folder; check the path";
        case ELOOP:
            return "the path runs through too many symbolic links; check the links on it";
        case ENAMETOOLONG:
            return "use a shorter name";
        case EROFS:
            return "that file system is read-only; write somewhere else";
        case ENOSPC:
        case EDQUOT:
            return "free some space or write somewhere else";
        case EMFILE:
        case ENFILE:
            return "too many files are open; close some programs and try again";
        case ETXTBSY:
        case EBUSY:
            return "the file is in use; try again when it is free";
        case ENXIO:
            return "nothing is behind that device or pipe; check the path";
        default:
            return writing ? "check the path and that you may write there"
                           : "check the path and that you may read it";
    }
}

void explain_open_failure(const char* program, const char* path, int error, bool writing) {
    // The string from open_advice is a temporary that lives until the whole call is over, so its
    // c_str() stays valid while explain prints.
    explain(program, "cannot %s %s: %s; %s", writing ? "create" : "read", path,
            std::strerror(error), open_advice(path, error, writing).c_str());
}

void explain_write_failure(const char* program, const char* path, int error) {
    // With 0 there is no reason for strerror to name, so this case gets its own wording.
    if (error == 0) {
        explain(program, "cannot write %s: a write failed; check that there is room to write there",
                path);
        return;
    }
    explain(program, "cannot write %s: %s; %s", path, std::strerror(error),
            open_advice(path, error, true).c_str());
}

void explain_not_regular(const char* program, const char* path) {
    struct stat st {};
    const char* what = stat(path, &st) == 0 ? file_type_phrase(st.st_mode) : nullptr;
    // Reached when stat fails and also when the file is regular after all, as both leave `what`
    // null. Past this block st is known to be filled.
    if (what == nullptr) {
        what = "not a file whose size can be measured";
        explain(program, "%s: %s; give a regular file", path, what);
        return;
    }
    if (S_ISDIR(st.st_mode)) {
        explain(program, "%s: %s, not a regular file; give a file in it instead", path, what);
    } else {
        // The path appears as it is in the sentence but through shell_word in the command, where a
        // space would otherwise split it.
        explain(program,
                "%s: %s, not a regular file; copy what it delivers into a file first "
                "(cat %s > copy)",
                path, what, shell_word(path).c_str());
    }
}

void explain_usage(const char* program, const char* arguments) {
    explain(program, "give %s; see %s --help", arguments, program);
}

void explain_same_file(const char* program, const char* path) {
    explain(program, "%s is the input file; give the output another name", path);
}

}  // namespace platform
