#include "ui/fonts.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "config.h"
#include "platform/threads.h"
#include "utils/console.h"
#include "utils/files.h"
#include "utils/text.h"

namespace fonts {

namespace {

// The file of an installed face whose family is `family` (letter case ignored); "" when there is none.
std::string installed_face_file(const std::string& family) {
    std::string file;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(family.c_str()));
    if (!pattern) return file;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* found_family = nullptr;
        FcChar8* found_file = nullptr;
        // fontconfig always offers its nearest face; only the face asked for counts.
        if (FcPatternGetString(match, FC_FAMILY, 0, &found_family) == FcResultMatch &&
            FcPatternGetString(match, FC_FILE, 0, &found_file) == FcResultMatch &&
            text::lower_ascii(reinterpret_cast<const char*>(found_family)) == text::lower_ascii(family))
            file = reinterpret_cast<const char*>(found_file);
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return file;
}

// The reading ahead (`read_ahead`): asked for, running, and done; each flag is set under the lock.
// Never destroyed, as the thread may still be reading when the program ends.
struct Ahead {
    std::mutex lock;
    std::condition_variable changed;
    std::atomic<bool> started{false};
    std::atomic<bool> running{false};
    std::atomic<bool> done{false};
};
Ahead& ahead() {
    static Ahead* const a = new Ahead;
    return *a;
}

// How long a wait for the reading ahead watches it before sleeping: a sleeping thread can take most of
// a millisecond to wake, about as long as what is left to read when the first frame asks.
constexpr auto WATCH_BEFORE_SLEEPING = std::chrono::milliseconds(20);

// Returns once `flag` of the reading ahead is set, watching it for `watch` before sleeping.
void await(Ahead& a, const std::atomic<bool>& flag, std::chrono::milliseconds watch) {
    const auto until = std::chrono::steady_clock::now() + watch;
    while (!flag.load() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    std::unique_lock lock(a.lock);
    a.changed.wait(lock, [&flag] { return flag.load(); });
}

void mark(Ahead& a, std::atomic<bool>& flag) {
    std::lock_guard lock(a.lock);
    flag = true;
    a.changed.notify_all();
}

// Returns once the reading ahead, if any, is done.
void wait_for_reading_ahead() {
    Ahead& a = ahead();
    if (a.started) await(a, a.done, WATCH_BEFORE_SLEEPING);
}

// The file each family asked for opens from, found once per run.
struct Found {
    std::mutex lock;
    std::map<std::string, std::string> files;  // by family in lower case
};
Found& found() {
    static Found* const f = new Found;  // never freed: see `Ahead`
    return *f;
}

// The file the face `family` opens from: the installed face of that family, else the default face;
// looked up once per family and run (by the thread that read ahead, or by the first face asking).
std::string face_file(const std::string& family) {
    Found& f = found();
    std::lock_guard guard(f.lock);
    const std::string key = text::lower_ascii(family);
    if (const auto it = f.files.find(key); it != f.files.end()) return it->second;
    const bool configured = FcInit();
    std::string file = configured ? installed_face_file(family) : std::string();
    if (file.empty() && configured) file = installed_face_file(DEFAULT_FACE);
    if (file.empty()) file = DEFAULT_FACE_FILE;
    return f.files.emplace(key, std::move(file)).first->second;
}

// Takes `file` as what `family` opens from for this run.
void learn(const std::string& family, const std::string& file) {
    Found& f = found();
    std::lock_guard guard(f.lock);
    f.files.emplace(text::lower_ascii(family), file);
}

// ---- Remembering the face read ahead from one run to the next ----------------------------------------

// The remembered file holds a line per watched path: a few kilobytes, a few hundred with thousands of
// font folders. A larger one is not the program's: it is skipped with a console line, as a missing one
// is, and made anew.
constexpr std::size_t MAX_MEMORY_BYTES = 1u << 20;
constexpr files::Cap MEMORY_CAP{.max_bytes = MAX_MEMORY_BYTES, .tag = "[Fonts]"};

// The environment fontconfig reads its configuration by.
constexpr const char* WATCHED_VARIABLES[] = {"FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT",
                                             "HOME",            "XDG_CONFIG_HOME", "XDG_DATA_HOME"};

std::string variable(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// A file's or folder's state as fontconfig would notice a change: its time of change and size, "-"
// when it is missing. A folder's time changes when an entry is added, removed or renamed.
std::string state_of(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return "-";
    return std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec) + ":" +
           std::to_string(st.st_size);
}

// Everything fontconfig's answer depends on, besides the environment: the configuration files it read
// and the folders they lie in (a file added beside them), the places a player's own configuration and
// faces may be added, the font folders and those below them, and the face file itself.
std::vector<std::string> watched_paths(const std::string& file) {
    std::vector<std::string> paths;
    const auto add = [&paths](FcStrList* list) {
        if (!list) return;
        while (const FcChar8* p = FcStrListNext(list)) paths.emplace_back(reinterpret_cast<const char*>(p));
        FcStrListDone(list);
    };
    FcConfig* config = FcConfigGetCurrent();
    add(FcConfigGetConfigFiles(config));
    for (std::size_t i = 0, n = paths.size(); i < n; ++i)
        paths.push_back(std::filesystem::path(paths[i]).parent_path().string());
    add(FcConfigGetConfigDirs(config));
    add(FcConfigGetFontDirs(config));
    const std::string home = variable("HOME");
    std::string config_home = variable("XDG_CONFIG_HOME");
    if (config_home.empty() && !home.empty()) config_home = home + "/.config";
    std::string data_home = variable("XDG_DATA_HOME");
    if (data_home.empty() && !home.empty()) data_home = home + "/.local/share";
    for (const std::string& p : {config_home + "/fontconfig", config_home + "/fontconfig/fonts.conf",
                                 config_home + "/fontconfig/conf.d", home + "/.fonts.conf", home + "/.fonts.conf.d",
                                 home + "/.fonts", data_home + "/fonts"})
        paths.push_back(p);
    paths.push_back(file);
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

// A face file's bytes, read whole once and kept for the run (faces are few, and a face reads its file
// for as long as it is open); null when the file cannot be read. Opened from its file, a face is read
// in a thousand small pieces, each a seek and a read of the file of its own.
const std::vector<char>* face_bytes(const std::string& file) {
    static std::mutex lock;
    static auto* const kept = new std::map<std::string, std::vector<char>>;  // never freed: see above
    std::lock_guard guard(lock);
    if (const auto it = kept->find(file); it != kept->end()) return &it->second;
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    if (!in) return nullptr;
    const std::streamoff size = in.tellg();
    if (size <= 0 || size > INT32_MAX) return nullptr;
    std::vector<char> bytes(static_cast<std::size_t>(size));
    in.seekg(0);
    if (!in.read(bytes.data(), size)) return nullptr;
    return &kept->emplace(file, std::move(bytes)).first->second;
}

// The face in `file` at `points`, from its bytes in memory where they can be read.
TTF_Font* open_file(const std::string& file, int points) {
    if (const std::vector<char>* bytes = face_bytes(file))
        if (SDL_RWops* rw = SDL_RWFromConstMem(bytes->data(), static_cast<int>(bytes->size())))
            return TTF_OpenFontRW(rw, 1, points);
    return TTF_OpenFont(file.c_str(), points);
}

}  // namespace

namespace detail {

// The remembered file: the family, the face file, then a line per environment variable
// ("<name>=<value>") and one per watched path ("<state>\t<path>").
std::optional<std::string> remembered_face(const std::string& memory, const std::string& family) {
    const std::optional<std::string> text = files::read_capped(memory, MEMORY_CAP).bytes;
    if (!text) return std::nullopt;
    std::istringstream in(*text);
    std::string remembered_family, file, line;
    if (!std::getline(in, remembered_family) || text::lower_ascii(remembered_family) != text::lower_ascii(family) ||
        !std::getline(in, file) || file.empty())
        return std::nullopt;
    std::size_t variables = 0;
    bool watched_any = false;
    while (std::getline(in, line)) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            const std::size_t eq = line.find('=');
            if (eq == std::string::npos || variables >= std::size(WATCHED_VARIABLES) ||
                line.substr(0, eq) != WATCHED_VARIABLES[variables] ||
                line.substr(eq + 1) != variable(WATCHED_VARIABLES[variables]))
                return std::nullopt;
            ++variables;
        } else if (line.substr(0, tab) != state_of(line.substr(tab + 1))) {
            return std::nullopt;
        } else {
            watched_any = true;
        }
    }
    if (variables != std::size(WATCHED_VARIABLES) || !watched_any) return std::nullopt;
    return file;
}

void remember_face(const std::string& memory, const std::string& family, const std::string& file) {
    std::string text = family + "\n" + file + "\n";
    for (const char* name : WATCHED_VARIABLES) text += std::string(name) + "=" + variable(name) + "\n";
    for (const std::string& path : watched_paths(file))
        if (path.find('\n') == std::string::npos) text += state_of(path) + "\t" + path + "\n";
    if (files::read_capped(memory, {.max_bytes = MAX_MEMORY_BYTES, .tag = {}}).bytes != text)
        files::write_replacing(memory, text);
}

}  // namespace detail

std::string memory_path() { return (std::filesystem::path(config::APP_PATH) / MEMORY_FILE).string(); }

void read_ahead(const std::string& family, const std::string& memory) {
    // A standard stream that is not open would have its number taken by one of fontconfig's files.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1) return;
    Ahead& a = ahead();
    {
        std::lock_guard lock(a.lock);
        if (a.started) return;
        try {
            platform::start_thread("fonts", [&a, family, memory] {
                mark(a, a.running);
                std::string looked_up;
                try {
                    const std::optional<std::string> remembered =
                        memory.empty() ? std::nullopt : detail::remembered_face(memory, family);
                    if (remembered) learn(family, *remembered);
                    else looked_up = face_file(family);
                    face_bytes(remembered ? *remembered : looked_up);
                } catch (const std::exception&) {
                    // Out of memory: the first face looks its file up again, and says so if it fails.
                }
                mark(a, a.done);
                // After the first frame's wait: what the next run reads ahead instead of fontconfig's files.
                if (!looked_up.empty() && !memory.empty()) {
                    try {
                        detail::remember_face(memory, family, looked_up);
                    } catch (const std::exception&) {
                        // Not remembered: the next run looks the face up again.
                    }
                }
            }).detach();
        } catch (const std::system_error&) {
            return;  // no thread to spare: the first face reads the configuration itself
        }
        a.started = true;
    }
    // A thread only begins once no library is being opened: waiting here lets it read while the caller
    // opens its own. Slept through, as the caller's core may be the one the thread is to begin on.
    await(a, a.running, std::chrono::milliseconds(0));
}

TTF_Font* open_face(const std::string& family, int points, const std::string& what) {
    if (!TTF_WasInit()) return nullptr;
    wait_for_reading_ahead();
    const std::string file = face_file(family);
    TTF_Font* font = open_file(file, points);
    if (!font) console::linef("%s (%s): %s", what.c_str(), file.c_str(), TTF_GetError());
    return font;
}

TTF_Font* open_kept_face(const std::string& family, int points, const std::string& what) {
    if (TTF_Init() != 0) return nullptr;
    return open_face(family, points, what);
}

}  // namespace fonts
