#include "systems/updater.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "config.h"
#include "platform/batch.h"
#include "systems/i18n.h"
#include "systems/speech.h"
#include "utils/console.h"
#include "utils/dynamic_library.h"
#include "utils/files.h"
#include "utils/text.h"

namespace updater {

namespace fs = std::filesystem;

namespace detail {

namespace {

// Files of the program folder the updater uses.
constexpr std::string_view VERSION_FILE = "myversion.txt";
// A version is a short line; a larger file is not a version file and is not read (the build's own
// version stands).
constexpr std::size_t MAX_VERSION_FILE_BYTES = 4096;
constexpr std::string_view WRITE_PROBE = ".update_write_test.tmp";
constexpr std::string_view ARCHIVE_FILE = "tarrowby2_update.zip";
constexpr std::string_view STAGED_LIBRARIES = "_internal_update";
constexpr std::string_view STAGED_VERSION = "myversion.txt.update";
constexpr std::string_view CHANGELOG = "Changelog.txt";
constexpr std::string_view SCRIPT = "apply_update.bat";
// The library folder; its members are named with either separator after it.
constexpr std::string_view LIBRARIES = "_internal";
// The runner that stands in for the command interpreter, beside the program.
constexpr std::string_view RUNNER = "update_runner";
// What the swap script's runner keeps aside while it swaps.
constexpr std::string_view RUNNER_BACKUPS = ".update_backup";
// The pause between "restarting" and ending, so the line is heard.
constexpr double RESTART_PAUSE_S = 2.0;

std::string staged_program_name() { return std::string(config::UPDATE_EXE_NAME) + ".update"; }

fs::path app_dir() { return fs::path(config::APP_PATH); }

std::string loc(std::string_view key, std::string_view english, const text::Params& params = {}) {
    return i18n::t(key, english, params);
}

void print(const std::string& line) { console::line("[Updater] " + line); }

// ---- The transfer and archive libraries -----------------------------------------------------------

// libcurl and libzip are loaded when the updater first needs them: only the updater uses them, and
// linked into the program they and the dozens of libraries they bring would be mapped and linked at
// every start. Each is one table of the calls the updater makes; a library that cannot be loaded
// leaves its table empty (its feature then fails as when the server cannot be reached or the archive
// cannot be read), with one line that says why.
using dynamic_library::bind;

void* open_library(const char* file) {
    std::string error;
    void* library = dynamic_library::open(file, RTLD_NOW, error);
    if (!library) print(error);
    return library;
}

struct CurlCalls {
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
};

// The transfer library's calls, initialised; null when it cannot be loaded.
const CurlCalls* curl_calls() {
    static const CurlCalls* const calls = []() -> const CurlCalls* {
        static CurlCalls c;
        void* library = open_library("libcurl.so.4");
        if (!library) return nullptr;
        if (!bind(library, c.global_init, "curl_global_init") || !bind(library, c.easy_init, "curl_easy_init") ||
            !bind(library, c.easy_cleanup, "curl_easy_cleanup") ||
            !bind(library, c.easy_setopt, "curl_easy_setopt") ||
            !bind(library, c.easy_perform, "curl_easy_perform")) {
            print("libcurl.so.4 lacks a call the updater makes");
            return nullptr;
        }
        c.global_init(CURL_GLOBAL_DEFAULT);
        return &c;
    }();
    return calls;
}

struct ZipCalls {
    decltype(&zip_open) open = nullptr;
    decltype(&zip_get_num_entries) get_num_entries = nullptr;
    decltype(&zip_discard) discard = nullptr;
    decltype(&zip_get_name) get_name = nullptr;
    decltype(&zip_file_get_external_attributes) file_get_external_attributes = nullptr;
    decltype(&zip_stat_init) stat_init = nullptr;
    decltype(&zip_stat_index) stat_index = nullptr;
    decltype(&zip_fopen_index) fopen_index = nullptr;
    decltype(&zip_fread) fread = nullptr;
    decltype(&zip_fclose) fclose = nullptr;
};

// The archive library's calls; null when it cannot be loaded.
const ZipCalls* zip_calls() {
    static const ZipCalls* const calls = []() -> const ZipCalls* {
        static ZipCalls z;
        void* library = open_library("libzip.so.4");
        if (!library) return nullptr;
        if (!bind(library, z.open, "zip_open") || !bind(library, z.get_num_entries, "zip_get_num_entries") ||
            !bind(library, z.discard, "zip_discard") || !bind(library, z.get_name, "zip_get_name") ||
            !bind(library, z.file_get_external_attributes, "zip_file_get_external_attributes") ||
            !bind(library, z.stat_init, "zip_stat_init") || !bind(library, z.stat_index, "zip_stat_index") ||
            !bind(library, z.fopen_index, "zip_fopen_index") || !bind(library, z.fread, "zip_fread") ||
            !bind(library, z.fclose, "zip_fclose")) {
            print("libzip.so.4 lacks a call the updater makes");
            return nullptr;
        }
        return &z;
    }();
    return calls;
}

// ---- Transport ------------------------------------------------------------------------------------

// A handle is only ever made once the transfer library is loaded.
const CurlCalls& curl() { return *curl_calls(); }

struct CurlDeleter {
    void operator()(CURL* c) const { curl().easy_cleanup(c); }
};
using Curl = std::unique_ptr<CURL, CurlDeleter>;

// A request over verified HTTPS only, redirects included; an error status fails it. None without the
// transfer library.
Curl https_request(const Environment& env, const std::string& url) {
    if (!curl_calls()) return Curl{};
    Curl c(curl().easy_init());
    if (!c) return c;
    curl().easy_setopt(c.get(), CURLOPT_URL, url.c_str());
    curl().easy_setopt(c.get(), CURLOPT_PROTOCOLS_STR, "https");
    curl().easy_setopt(c.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl().easy_setopt(c.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl().easy_setopt(c.get(), CURLOPT_MAXREDIRS, 5L);
    curl().easy_setopt(c.get(), CURLOPT_SSL_VERIFYPEER, 1L);
    curl().easy_setopt(c.get(), CURLOPT_SSL_VERIFYHOST, 2L);
    if (!env.ca_file.empty()) curl().easy_setopt(c.get(), CURLOPT_CAINFO, env.ca_file.c_str());
    curl().easy_setopt(c.get(), CURLOPT_FAILONERROR, 1L);
    curl().easy_setopt(c.get(), CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT, env.connect_timeout_s);
    return c;
}

// The version text's bytes; nullopt when the request failed. `too_long` when the reply went on
// past any version text.
std::optional<std::string> fetch_version(const Environment& env, bool& too_long) {
    struct Sink {
        std::string body;
        bool too_long = false;
    } sink;
    Curl c = https_request(env, env.version_url);
    if (!c) return std::nullopt;
    curl().easy_setopt(c.get(), CURLOPT_TIMEOUT, env.version_timeout_s);
    curl().easy_setopt(c.get(), CURLOPT_CONNECTTIMEOUT, std::min(env.connect_timeout_s, env.version_timeout_s));
    curl().easy_setopt(c.get(), CURLOPT_WRITEDATA, &sink);
    curl().easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* user) -> size_t {
        auto* s = static_cast<Sink*>(user);
        if (s->body.size() + size * n > MAX_VERSION_BYTES) {
            s->too_long = true;
            return 0;
        }
        s->body.append(data, size * n);
        return size * n;
    });
    const CURLcode rc = curl().easy_perform(c.get());
    too_long = sink.too_long;
    if (rc != CURLE_OK && !sink.too_long) return std::nullopt;
    return sink.body;
}

// Downloads into `target`, replacing it; false on any failure (the partial file is removed).
bool fetch_archive(const Environment& env, const fs::path& target) {
    std::error_code ec;
    fs::remove(target, ec);
    std::FILE* out = std::fopen(target.c_str(), "wbx");
    if (!out) return false;
    struct Sink {
        std::FILE* out;
        std::int64_t written = 0;
    } sink{out};
    Curl c = https_request(env, env.zip_url);
    CURLcode rc = CURLE_FAILED_INIT;
    if (c) {
        curl().easy_setopt(c.get(), CURLOPT_LOW_SPEED_LIMIT, LOW_SPEED_BYTES_PER_S);
        curl().easy_setopt(c.get(), CURLOPT_LOW_SPEED_TIME, env.low_speed_time_s);
        curl().easy_setopt(c.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(MAX_ARCHIVE_BYTES));
        curl().easy_setopt(c.get(), CURLOPT_WRITEDATA, &sink);
        curl().easy_setopt(c.get(), CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* user) -> size_t {
            auto* s = static_cast<Sink*>(user);
            const auto bytes = static_cast<std::int64_t>(size * n);
            if (s->written + bytes > MAX_ARCHIVE_BYTES) return 0;
            if (std::fwrite(data, 1, size * n, s->out) != size * n) return 0;
            s->written += bytes;
            return size * n;
        });
        rc = curl().easy_perform(c.get());
    }
    const bool closed = std::fclose(out) == 0;
    if (rc != CURLE_OK || !closed) {
        fs::remove(target, ec);
        return false;
    }
    return true;
}

// ---- Archive members ------------------------------------------------------------------------------

// Staging gives up with one of these; a member that is merely unsafe is skipped instead.
struct Corrupted : std::runtime_error {
    using std::runtime_error::runtime_error;
};
struct SaveFailed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The member's path below its folder, split at "/" and "\"; nullopt when it is absolute, holds a
// drive letter or ":", or has an empty, "." or ".." component.
std::optional<fs::path> safe_relative(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\') return std::nullopt;
    if (name.find(':') != std::string_view::npos) return std::nullopt;
    fs::path rel;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return std::nullopt;
        rel /= std::string(part);
        start = end + 1;
    }
    return rel;
}

// Files an asset must never replace, nor take the place of with a folder: the player's files, the
// updater's own working files, the staged names, the runner that will run the swap script, and the
// program itself (it arrives only under its staged name).
bool protected_asset(const fs::path& rel) {
    const std::string first = text::lower(rel.begin()->string());
    static constexpr std::string_view files[] = {
        "progress.ini", "keyconfig.ini", "volumes.txt", "beacons.json", "chatlog.txt", "tarrowby2_crash.log",
        "tarrowby2_crash.log.old", SCRIPT, ARCHIVE_FILE, WRITE_PROBE, VERSION_FILE, STAGED_VERSION, RUNNER,
        STAGED_LIBRARIES, RUNNER_BACKUPS,
    };
    for (const std::string_view f : files) {
        if (first == text::lower(f)) return true;
    }
    return first == text::lower(config::UPDATE_EXE_NAME) || first == text::lower(staged_program_name());
}

// A member below the library folder, "_internal/" or "_internal\\" in any letters: the library is in
// use while the program runs, so it is only ever staged.
bool library_member(std::string_view name) {
    return name.size() > LIBRARIES.size() && (name[LIBRARIES.size()] == '/' || name[LIBRARIES.size()] == '\\') &&
           text::lower(name.substr(0, LIBRARIES.size())) == LIBRARIES;
}

// An archive is only ever opened once the archive library is loaded.
const ZipCalls& zip() { return *zip_calls(); }

class Archive {
public:
    explicit Archive(const fs::path& path) {
        if (!zip_calls()) throw Corrupted("the archive library could not be loaded");
        int error = 0;
        zip_ = zip().open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
        if (!zip_) throw Corrupted("not a ZIP archive");
        const zip_int64_t n = zip().get_num_entries(zip_, 0);
        if (n < 0 || n > MAX_MEMBERS) throw Corrupted("too many members");
        count_ = n;
    }
    ~Archive() {
        if (zip_) zip().discard(zip_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    zip_int64_t count() const { return count_; }
    std::string name(zip_int64_t i) const {
        const char* n = zip().get_name(zip_, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        return n ? n : "";
    }
    std::optional<zip_int64_t> find(std::string_view exact) const {
        for (zip_int64_t i = 0; i < count_; ++i) {
            if (name(i) == exact) return i;
        }
        return std::nullopt;
    }
    // A plain file: not a link, folder or device (as far as the archive records it).
    bool regular(zip_int64_t i) const {
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip().file_get_external_attributes(zip_, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes) != 0)
            return false;
        if (opsys != ZIP_OPSYS_UNIX) return true;
        const mode_t mode = attributes >> 16;
        return mode == 0 || S_ISREG(mode);
    }
    bool executable(zip_int64_t i) const {
        zip_uint8_t opsys = 0;
        zip_uint32_t attributes = 0;
        if (zip().file_get_external_attributes(zip_, static_cast<zip_uint64_t>(i), 0, &opsys, &attributes) != 0)
            return false;
        return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0111) != 0;
    }

    // Streams member `i` into `target` through a temporary file beside it, then renames it into
    // place; the archive's checksum is checked as the member is read to its end.
    void extract(zip_int64_t i, const fs::path& target, bool make_executable) {
        zip_stat_t st;
        zip().stat_init(&st);
        if (zip().stat_index(zip_, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
            throw Corrupted("unreadable member");
        const auto size = static_cast<std::int64_t>(st.size);
        if (size > MAX_MEMBER_BYTES || total_ + size > MAX_TOTAL_BYTES) throw Corrupted("member too large");
        total_ += size;

        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        if (ec) throw SaveFailed("cannot create " + target.parent_path().string());
        const fs::path temp = target.parent_path() / (".~staging-" + target.filename().string());
        fs::remove(temp, ec);
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              make_executable ? 0755 : 0644);
        if (fd < 0) throw SaveFailed("cannot create " + temp.string());
        struct Cleanup {
            int fd;
            const fs::path& temp;
            bool done = false;
            ~Cleanup() {
                if (fd >= 0) ::close(fd);
                std::error_code e;
                if (!done) fs::remove(temp, e);
            }
        } cleanup{fd, temp};

        zip_file_t* member = zip().fopen_index(zip_, static_cast<zip_uint64_t>(i), 0);
        if (!member) throw Corrupted("cannot open member");
        std::vector<char> buffer(64 * 1024);
        std::int64_t got = 0;
        bool read_failed = false;
        for (;;) {
            const zip_int64_t n = zip().fread(member, buffer.data(), buffer.size());
            if (n < 0) {
                read_failed = true;
                break;
            }
            if (n == 0) break;
            got += n;
            if (got > size) {
                read_failed = true;
                break;
            }
            for (zip_int64_t off = 0; off < n;) {
                const ssize_t w = ::write(fd, buffer.data() + off, static_cast<std::size_t>(n - off));
                if (w <= 0) {
                    zip().fclose(member);
                    throw SaveFailed("cannot write " + temp.string());
                }
                off += w;
            }
        }
        // zip_fclose reports a checksum mismatch found at the end of the member.
        if (zip().fclose(member) != 0 || read_failed || got != size) throw Corrupted("damaged member");
        if (::close(fd) != 0) {
            cleanup.fd = -1;
            throw SaveFailed("cannot write " + temp.string());
        }
        cleanup.fd = -1;
        fs::rename(temp, target, ec);
        if (ec) throw SaveFailed("cannot replace " + target.string());
        cleanup.done = true;
    }

private:
    zip_t* zip_ = nullptr;
    zip_int64_t count_ = 0;
    std::int64_t total_ = 0;
};

void skip_unsafe(const std::string& name) { print("skipping unsafe asset path: " + name); }

void stage(const fs::path& archive_path) {
    Archive archive(archive_path);
    const fs::path app = app_dir();
    const std::string exe(config::UPDATE_EXE_NAME);
    const auto program = archive.find(exe);
    if (!program || !archive.regular(*program)) throw Corrupted("no program file");

    // 1. The program file, under its staged name.
    archive.extract(*program, app / staged_program_name(), true);
    // 2. The library tree, below the staged library folder.
    std::vector<bool> done(static_cast<std::size_t>(archive.count()), false);
    done[static_cast<std::size_t>(*program)] = true;
    for (zip_int64_t i = 0; i < archive.count(); ++i) {
        const std::string name = archive.name(i);
        if (!library_member(name)) continue;
        done[static_cast<std::size_t>(i)] = true;
        if (name.back() == '/' || name.back() == '\\') continue;
        const auto rel = safe_relative(std::string_view(name).substr(LIBRARIES.size() + 1));
        if (!rel || !archive.regular(i)) {
            skip_unsafe(name);
            continue;
        }
        archive.extract(i, app / STAGED_LIBRARIES / *rel, archive.executable(i));
    }
    // 3. The build number and 4. the release notes.
    for (const auto& [member, target] : {std::pair{VERSION_FILE, STAGED_VERSION}, std::pair{CHANGELOG, CHANGELOG}}) {
        const auto i = archive.find(member);
        if (!i) continue;
        done[static_cast<std::size_t>(*i)] = true;
        if (!archive.regular(*i)) {
            skip_unsafe(std::string(member));
            continue;
        }
        archive.extract(*i, app / target, false);
    }
    // 5. Every other file, at once at its path below the program folder.
    for (zip_int64_t i = 0; i < archive.count(); ++i) {
        if (done[static_cast<std::size_t>(i)]) continue;
        const std::string name = archive.name(i);
        if (name.empty() || name.back() == '/' || name.back() == '\\') continue;
        const auto rel = safe_relative(name);
        if (!rel || protected_asset(*rel) || !archive.regular(i)) {
            skip_unsafe(name);
            continue;
        }
        archive.extract(i, app / *rel, archive.executable(i));
    }
}

// Quoted paths in the script cannot hold these: a quote ends the quoting, a percent sign starts a
// variable, and a line break ends the command.
bool script_safe_path(const std::string& path) { return path.find_first_of("\"%\r\n") == std::string::npos; }

}  // namespace

Environment real_environment() {
    Environment env;
    env.version_url = std::string(config::UPDATE_VERSION_URL);
    env.zip_url = std::string(config::UPDATE_ZIP_URL);
    env.packaged = config::PACKAGED_BUILD;
    env.sleep = [](double s) { std::this_thread::sleep_for(std::chrono::duration<double>(s)); };
    env.open_script = [](const fs::path& script) {
        return platform::batch::open_script(app_dir() / RUNNER, script, app_dir());
    };
    env.exit = [](int status) { std::exit(status); };
    return env;
}

Environment& environment() {
    static Environment env = real_environment();
    return env;
}

std::string norm_ver(std::string_view text_in) {
    static constexpr std::string_view BOM = "\xEF\xBB\xBF";
    std::string s(text_in);
    for (std::size_t at; (at = s.find(BOM)) != std::string::npos;) s.erase(at, BOM.size());
    return std::string(text::strip(s));
}

namespace {
// UTF-8 text with a leading byte-order mark removed; a failure for bytes that are not UTF-8.
std::string decode_utf8(std::string bytes, const std::string& what) {
    if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) bytes.erase(0, 3);
    if (!text::is_valid_utf8(bytes)) throw std::runtime_error(what + " is not UTF-8 text");
    return bytes;
}
bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}
}  // namespace

std::string local_version() {
    const files::Cap cap{.max_bytes = MAX_VERSION_FILE_BYTES, .tag = "[Updater]"};
    if (const auto bytes = files::read_capped((app_dir() / VERSION_FILE).string(), cap).bytes) {
        const std::string v = norm_ver(decode_utf8(*bytes, std::string(VERSION_FILE)));
        if (!v.empty()) return v;
    }
    return norm_ver(std::to_string(config::GAME_VERSION));
}

bool is_newer(std::string_view remote, std::string_view current) {
    if (all_digits(remote) && all_digits(current)) {
        const auto trim = [](std::string_view s) {
            s.remove_prefix(std::min(s.find_first_not_of('0'), s.size()));
            return s;
        };
        const std::string_view r = trim(remote), c = trim(current);
        return r.size() != c.size() ? r.size() > c.size() : r > c;
    }
    return !remote.empty() && remote != current;
}

bool app_dir_writable() {
    const fs::path probe = app_dir() / WRITE_PROBE;
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool wrote = ::write(fd, "ok", 2) == 2;
    const bool closed = ::close(fd) == 0;
    const bool removed = ::unlink(probe.c_str()) == 0;
    return wrote && closed && removed;
}

void say(const std::string& line) {
    print(line);
    try {
        speech::sayit(line, true, false);
    } catch (...) {
        // Speech is a courtesy here: the line has been printed, and the check goes on.
    }
}

bool download_and_stage() {
    const Environment& env = environment();
    const fs::path app = app_dir();
    const fs::path archive = app / ARCHIVE_FILE;
    if (!fetch_archive(env, archive)) {
        say(loc("updater.download_failed", "Download failed. Check your internet connection and try again."));
        return false;
    }
    // What an earlier attempt left; the first failure ends this clean-up.
    {
        std::error_code ec;
        fs::remove(app / staged_program_name(), ec);
        if (!ec) fs::remove_all(app / STAGED_LIBRARIES, ec);
        if (!ec) fs::remove(app / STAGED_VERSION, ec);
    }
    bool staged = false;
    try {
        stage(archive);
        staged = true;
    } catch (const Corrupted& e) {
        print(std::string("archive refused: ") + e.what());
        say(loc("updater.corrupted", "Update file is corrupted. Please try again later."));
    } catch (const SaveFailed& e) {
        print(e.what());
        say(loc("updater.save_failed",
                "Couldn't save the update. The game folder may be protected by antivirus or ransomware protection. "
                "Try moving Tarrowby 2 to a normal folder like C colon backslash Games. Starting the current version "
                "for now."));
    }
    std::error_code ec;
    fs::remove(archive, ec);
    return staged;
}

std::string apply_batch_text(const fs::path& app) {
    const std::string update_exe = (app / staged_program_name()).string();
    const std::string exe_path = (app / std::string(config::UPDATE_EXE_NAME)).string();
    const std::string staging_dir = (app / STAGED_LIBRARIES).string();
    const std::string internal = (app / LIBRARIES).string();
    const std::string ver_update = (app / STAGED_VERSION).string();
    const std::string ver_file = (app / VERSION_FILE).string();
    const std::vector<std::string> lines = {
        "@echo off",
        "if not exist \"" + update_exe + "\" goto :eof",
        "set /a tries=0",
        ":retry",
        "timeout /t 1 /nobreak > nul",
        "move /y \"" + update_exe + "\" \"" + exe_path + "\"",
        "if not errorlevel 1 goto :swapped",
        "set /a tries+=1",
        "if %tries% lss 60 goto :retry",
        "echo.",
        "echo Could not apply the update - the program may be locked by",
        "echo antivirus or ransomware protection (Downloads, Documents and",
        "echo Desktop are often protected). Move Tarrowby 2 to a normal folder",
        "echo such as C:\\Games\\Tarrowby2, then restart, to update.",
        "echo Starting the current version...",
        "timeout /t 6 /nobreak > nul",
        "start \"\" \"" + exe_path + "\"",
        "del \"%~f0\"",
        "goto :eof",
        ":swapped",
        "if not exist \"" + staging_dir + "\" goto :setver",
        "robocopy \"" + staging_dir + "\" \"" + internal + "\" /E /R:5 /W:1 /NFL /NDL /NJH /NJS > nul",
        "if errorlevel 8 goto :swapfail",
        "rmdir /s /q \"" + staging_dir + "\"",
        ":setver",
        "if exist \"" + ver_update + "\" move /y \"" + ver_update + "\" \"" + ver_file + "\" > nul",
        "start \"\" \"" + exe_path + "\"",
        "del \"%~f0\"",
        "goto :eof",
        ":swapfail",
        "echo.",
        "echo The update could not fully apply (a file was locked, often by",
        "echo antivirus). It will retry the next time you start Tarrowby 2.",
        "timeout /t 5 /nobreak > nul",
        "start \"\" \"" + exe_path + "\"",
        "del \"%~f0\"",
    };
    std::string out;
    for (const std::string& line : lines) out += line + "\r\n";
    return out;
}

std::string write_apply_batch() {
    const fs::path app = app_dir();
    if (!script_safe_path(app.string())) return "";
    const fs::path script = app / SCRIPT;
    // Created anew, so no earlier file (or a link in its place) lends it other owners or rights.
    ::unlink(script.c_str());
    const int fd = ::open(script.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "";
    const std::string body = apply_batch_text(app);
    bool ok = true;
    for (std::size_t off = 0; ok && off < body.size();) {
        const ssize_t w = ::write(fd, body.data() + off, body.size() - off);
        ok = w > 0;
        if (ok) off += static_cast<std::size_t>(w);
    }
    ok = (::close(fd) == 0) && ok;
    if (!ok) {
        ::unlink(script.c_str());
        return "";
    }
    return script.string();
}

}  // namespace detail

void maybe_update(bool manual) {
    using namespace detail;
    const Environment& env = environment();
    // An outcome that automatic checks only print: spoken in manual mode, else `quiet` is printed.
    const auto report = [manual](const std::string& text, const std::string& quiet) {
        if (manual) say(text);
        else print(quiet);
    };
    try {
        const std::string local = local_version();
        bool too_long = false;
        const auto reply = fetch_version(env, too_long);
        if (!reply) {
            const std::string line =
                loc("updater.no_server", "Couldn't reach the update server. Check your internet connection.");
            report(line, line);
            return;
        }
        const std::string remote = norm_ver(decode_utf8(*reply, "the update server's reply"));
        if (too_long || !all_digits(remote)) {
            const std::string line =
                loc("updater.bad_response", "Update check got an unexpected response; staying on this version.");
            // The first 40 characters of the reply, quoted.
            std::string head;
            std::size_t chars = 0;
            for (std::size_t i = 0; i < remote.size() && chars < 40; ++chars) {
                std::size_t len = 1;
                while (i + len < remote.size() && (static_cast<unsigned char>(remote[i + len]) & 0xC0) == 0x80) ++len;
                head += remote.substr(i, len);
                i += len;
            }
            report(line, line + " (got " + text::repr(head) + ")");
            return;
        }
        if (!is_newer(remote, local)) {
            report(loc("updater.up_to_date", "You are up to date. Version {version}.", {{"version", local}}),
                   "Up to date (v" + local + ", server v" + remote + ").");
            return;
        }
        if (!env.packaged) {
            const std::string line = loc("updater.source_no_apply",
                                         "An update is available, version {version}, but you are running from "
                                         "source, so it won't be applied.",
                                         {{"version", remote}});
            report(line, line);
            return;
        }
        const std::string folder_not_writable = loc(
            "updater.folder_not_writable",
            "An update is available, but Tarrowby 2 cannot write to its own folder. Move the Tarrowby 2 folder to a "
            "normal location such as C colon backslash Games, not Downloads or Program Files, and make sure antivirus "
            "or ransomware protection isn't blocking it. Then restart. Starting the current version for now.");
        if (!app_dir_writable()) {
            say(folder_not_writable);
            return;
        }
        if (!script_safe_path(config::APP_PATH)) {
            print("The update script cannot name this folder safely (its path holds a quote, a percent sign or a "
                  "line break): " + config::APP_PATH);
            say(folder_not_writable);
            return;
        }
        say(loc("updater.downloading", "Update available, version {version}. Downloading now, please wait.",
                {{"version", remote}}));
        if (!download_and_stage()) return;
        say(loc("updater.restarting", "Update downloaded. Restarting to apply."));
        env.sleep(RESTART_PAUSE_S);
        const std::string script = write_apply_batch();
        if (script.empty()) throw std::runtime_error("could not write " + std::string(SCRIPT));
        if (!env.open_script(script)) throw std::runtime_error("could not start " + std::string(SCRIPT));
        env.exit(0);
    } catch (const std::exception& e) {
        print(std::string("Unexpected error, continuing to game: ") + e.what());
    }
}

}  // namespace updater
