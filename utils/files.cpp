#include "utils/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>

#include "utils/console.h"

namespace files {

namespace {

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::string more_than(std::size_t max_bytes) {
    return "more than the " + std::to_string(max_bytes) + " bytes a file of its kind may hold";
}

ReadResult skipped(const std::string& path, const Cap& cap, std::string why) {
    if (!cap.tag.empty()) {
        console::line(std::string(cap.tag) + " skipped " + path + ": " + why);
    }
    return {.bytes = std::nullopt, .missing = false, .why = std::move(why)};
}

}  // namespace

namespace {
std::atomic<ReadBarrier> g_read_barrier{nullptr};
}  // namespace

void set_read_barrier(ReadBarrier barrier) { g_read_barrier.store(barrier); }

ReadResult read_capped(const std::string& path, const Cap& cap) {
    if (const ReadBarrier wait = g_read_barrier.load()) wait(path);
    const Descriptor file{open_regular(path)};
    if (file.fd < 0) {
        const int err = errno;
        if (err == ENODEV) return skipped(path, cap, "not a regular file");
        return {.bytes = std::nullopt, .missing = err == ENOENT || err == ENOTDIR, .why = std::strerror(err)};
    }
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) return {.bytes = std::nullopt, .missing = false, .why = std::strerror(errno)};
    const auto size = static_cast<unsigned long long>(st.st_size);
    if (size > cap.max_bytes) return skipped(path, cap, std::to_string(size) + " bytes, " + more_than(cap.max_bytes));

    // One byte more than the size, where the end of the file is found. A file that grows while it is
    // read is read up to one byte past its cap, which tells it too large.
    std::string bytes(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t done = 0;
    for (;;) {
        if (done == bytes.size()) {
            if (bytes.size() > cap.max_bytes) break;
            bytes.resize(std::min(cap.max_bytes + 1, std::max<std::size_t>(bytes.size() * 2, 4096)));
        }
        const ssize_t n = ::read(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {.bytes = std::nullopt, .missing = false, .why = std::strerror(errno)};
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    if (done > cap.max_bytes) return skipped(path, cap, more_than(cap.max_bytes));
    bytes.resize(done);
    return {.bytes = std::move(bytes), .missing = false, .why = {}};
}

namespace {

constexpr std::string_view TEMP_SUFFIX = ".tmp";

// One name per process: several running copies of the program may save the same file at once.
std::string temporary_name(const std::string& path, pid_t pid) {
    return path + "." + std::to_string(pid) + std::string(TEMP_SUFFIX);
}

// The process id in `name` when it is "{file_name}.{pid}.tmp" exactly as `temporary_name` writes it.
std::optional<pid_t> temporary_pid(std::string_view name, std::string_view file_name) {
    if (name.size() <= file_name.size() + 1 + TEMP_SUFFIX.size() || !name.starts_with(file_name) ||
        name[file_name.size()] != '.' || !name.ends_with(TEMP_SUFFIX))
        return std::nullopt;
    const std::string_view digits =
        name.substr(file_name.size() + 1, name.size() - file_name.size() - 1 - TEMP_SUFFIX.size());
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
    if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0 || std::to_string(pid) != digits)
        return std::nullopt;
    return pid;
}

// A process with this id runs (perhaps one that may not be signalled by us).
bool process_runs(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

}  // namespace

int write_replacing(const std::string& path, std::string_view bytes, std::optional<mode_t> mode) {
    const std::string tmp = temporary_name(path, ::getpid());
    // The name can be foreseen: a link planted there, or what a save killed half way left, goes first,
    // and the file is made anew (O_EXCL follows no link), so nothing is written through a link.
    if (::unlink(tmp.c_str()) != 0 && errno != ENOENT) return errno;
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int err = 0;
    // A link's own mode says nothing of the file: only a plain file's is kept.
    struct stat old {};
    if (mode) ::fchmod(fd, *mode);
    else if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) ::fchmod(fd, old.st_mode & 07777);
    for (std::size_t done = 0; done < bytes.size() && !err;) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno != EINTR) err = errno;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    // On the disk before the rename, so a crash leaves the old file or the new one, never an empty one.
    if (!err && ::fsync(fd) != 0) err = errno;
    if (::close(fd) != 0 && !err) err = errno;
    if (!err && ::rename(tmp.c_str(), path.c_str()) != 0) err = errno;
    if (err) ::unlink(tmp.c_str());
    return err;
}

void remove_stale_temporaries(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path file(path);
    const std::string file_name = file.filename().string();
    if (file_name.empty()) return;
    const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const auto pid = temporary_pid(it->path().filename().string(), file_name);
        if (!pid || process_runs(*pid)) continue;
        std::error_code e;
        if (fs::is_regular_file(it->symlink_status(e))) ::unlink(it->path().c_str());
    }
}

}  // namespace files
