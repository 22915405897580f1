#pragma once
// Reading the player's and the program's files whole, and writing them whole. Every file is read
// through `read_capped`, with the most bytes a file of its kind may hold: none is read whole before its
// size is checked against that.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace files {

// What a file of one kind may hold at most, and the console tag of the module that reads it.
struct Cap {
    std::size_t max_bytes;
    std::string_view tag;  // "[keyconfig]"; empty: the caller says itself what was skipped
};

struct ReadResult {
    std::optional<std::string> bytes;  // every byte of the file, when it was read
    bool missing = false;              // no such file: nothing to say
    std::string why;                   // otherwise why it was not read ("not a regular file", ...)
};

// Reads a whole regular file of at most `cap.max_bytes` bytes. Its kind and size are checked on the
// opened file before a byte is read, and the file is opened without waiting for a writer, so a FIFO,
// a device or a huge file costs nothing. A file that is too large or not a regular file is skipped
// with one console line, "{tag} skipped {path}: {why}"; a missing or unreadable one is left to the
// caller.
ReadResult read_capped(const std::string& path, const Cap& cap);

// Called with a file's path before `read_capped` reads it. The program's writer of the player's files
// (systems/file_writer.h) sets a wait for a save of that file it has not finished, so a file is never
// read older than it was saved. Nothing is called until one is set.
using ReadBarrier = void (*)(const std::string& path);
void set_read_barrier(ReadBarrier barrier);

// Opens a file for reading only when it is a regular file, without waiting: opening a FIFO waits for a
// writer, and a device may never end. The descriptor (close-on-exec, blocking reads), or -1 with
// `errno` set (ENODEV for a file that is not a regular file). Inline: the sound library opens its
// files with it too.
inline int open_regular(const std::string& path) {
    // Without O_NONBLOCK, opening a FIFO waits until something opens it for writing.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    int err = 0;
    if (::fstat(fd, &st) != 0) err = errno;
    else if (!S_ISREG(st.st_mode)) err = ENODEV;
    else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) err = errno;
    if (err) {
        ::close(fd);
        errno = err;
        return -1;
    }
    return fd;
}

// Writes `bytes` as the whole file at `path` without ever leaving it cut short: into a temporary
// file beside it, flushed to the disk, then renamed over it. A failed write (a full disk, a crash
// half way) leaves the old file whole and no temporary file behind. Nothing is written through a link:
// whatever stands at the temporary name is removed and the file made anew, and a link at `path` is
// replaced by the file, not followed. The file keeps the permissions of the plain file it replaces
// (a new one those the umask leaves), unless `mode` names its own. One write of a path at a time in a
// process (the temporary name is the process's). 0 on success, else the `errno` of the failure.
int write_replacing(const std::string& path, std::string_view bytes, std::optional<mode_t> mode = std::nullopt);

// Removes the temporary files that `write_replacing` left beside `path` when its process was killed
// half way: regular files named exactly as it names them, whose process no longer runs. The one of a
// copy of the program that is saving at this moment stays.
void remove_stale_temporaries(const std::string& path);

}  // namespace files
