#include "ui/fonts.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <cstdio>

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

}  // namespace

TTF_Font* open_face(const std::string& family, int points, const std::string& what) {
    if (!TTF_WasInit()) return nullptr;
    std::string file = FcInit() ? installed_face_file(family) : std::string();
    if (file.empty()) file = FcInit() ? installed_face_file(DEFAULT_FACE) : std::string();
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
