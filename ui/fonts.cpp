#include "ui/fonts.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <system_error>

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

// The reading ahead (`read_ahead`): started, and done. Never destroyed, as the thread may still be
// reading when the program ends.
struct Ahead {
    std::mutex lock;
    std::condition_variable finished;
    bool started = false;
    bool done = false;
};
Ahead& ahead() {
    static Ahead* const a = new Ahead;
    return *a;
}

// fontconfig's configuration, read once: by the thread that read ahead, waited for, or here.
bool configuration_read() {
    Ahead& a = ahead();
    {
        std::unique_lock lock(a.lock);
        a.finished.wait(lock, [&a] { return !a.started || a.done; });
    }
    return FcInit();
}

}  // namespace

void read_ahead() {
    Ahead& a = ahead();
    std::lock_guard lock(a.lock);
    if (a.started) return;
    try {
        platform::start_thread("fonts", [&a] {
            FcInit();
            std::lock_guard done(a.lock);
            a.done = true;
            a.finished.notify_all();
        }).detach();
        a.started = true;
    } catch (const std::system_error&) {
        // No thread to spare: the first face reads the configuration itself.
    }
}

TTF_Font* open_face(const std::string& family, int points, const std::string& what) {
    if (!TTF_WasInit()) return nullptr;
    std::string file = configuration_read() ? installed_face_file(family) : std::string();
    if (file.empty()) file = configuration_read() ? installed_face_file(DEFAULT_FACE) : std::string();
    if (file.empty()) file = DEFAULT_FACE_FILE;
    TTF_Font* font = TTF_OpenFont(file.c_str(), points);
    if (!font) std::printf("%s (%s): %s\n", what.c_str(), file.c_str(), TTF_GetError());
    return font;
}

TTF_Font* open_kept_face(const std::string& family, int points, const std::string& what) {
    if (TTF_Init() != 0) return nullptr;
    return open_face(family, points, what);
}

}  // namespace fonts
