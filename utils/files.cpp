#include "utils/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <memory>

namespace files {

std::optional<std::string> read_bytes(const std::string& path) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!f) return std::nullopt;
    std::string bytes;
    char buf[16384];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) bytes.append(buf, n);
    if (std::ferror(f.get())) return std::nullopt;
    return bytes;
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

int write_replacing(const std::string& path, std::string_view bytes) {
    const std::string tmp = temporary_name(path, ::getpid());
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int err = 0;
    struct stat old {};
    if (::stat(path.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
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
