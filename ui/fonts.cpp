#include "ui/fonts.h"

#include <fcntl.h>
#include <fontconfig/fontconfig.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <fstream>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/threads.h"

namespace fonts {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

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
            lower(reinterpret_cast<const char*>(found_family)) == lower(family))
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

// The file the face `family` opens from: the installed face of that family, else the default face;
// looked up once per family and run (by the thread that read ahead, or by the first face asking).
std::string face_file(const std::string& family) {
    static std::mutex lock;
    static auto* const found = new std::map<std::string, std::string>;  // never freed: see `Ahead`
    std::lock_guard guard(lock);
    const std::string key = lower(family);
    if (const auto it = found->find(key); it != found->end()) return it->second;
    const bool configured = FcInit();
    std::string file = configured ? installed_face_file(family) : std::string();
    if (file.empty() && configured) file = installed_face_file(DEFAULT_FACE);
    if (file.empty()) file = DEFAULT_FACE_FILE;
    return found->emplace(key, std::move(file)).first->second;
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

void read_ahead(const std::string& family) {
    // A standard stream that is not open would have its number taken by one of fontconfig's files.
    for (int fd = 0; fd <= 2; ++fd)
        if (fcntl(fd, F_GETFD) == -1) return;
    Ahead& a = ahead();
    {
        std::lock_guard lock(a.lock);
        if (a.started) return;
        try {
            platform::start_thread("fonts", [&a, family] {
                mark(a, a.running);
                try {
                    face_bytes(face_file(family));
                } catch (const std::exception&) {
                    // Out of memory: the first face looks its file up again, and says so if it fails.
                }
                mark(a, a.done);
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
    if (!font) std::printf("%s (%s): %s\n", what.c_str(), file.c_str(), TTF_GetError());
    return font;
}

TTF_Font* open_kept_face(const std::string& family, int points, const std::string& what) {
    if (TTF_Init() != 0) return nullptr;
    return open_face(family, points, what);
}

}  // namespace fonts
