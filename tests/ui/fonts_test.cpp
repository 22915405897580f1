// Faces opened by family: read ahead or not, in any letter case, installed or standing in for a missing
// family, opened again after being closed, they draw exactly as the default face opened from its file.
#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/harness.h"
#include "ui/fonts.h"

namespace {

// The text drawn with `font`, row by row; empty when it cannot be drawn.
std::string drawn(TTF_Font* font, const char* text) {
    SDL_Surface* s = TTF_RenderUTF8_Shaded(font, text, SDL_Color{255, 255, 255, 255}, SDL_Color{0, 0, 0, 255});
    if (!s) return {};
    std::string pixels;
    for (int y = 0; y < s->h; ++y)
        pixels.append(static_cast<const char*>(s->pixels) + std::size_t(y) * s->pitch, std::size_t(s->w));
    pixels += "|" + std::to_string(s->w) + "x" + std::to_string(s->h);
    SDL_FreeSurface(s);
    return pixels;
}

TEST(Fonts, AFaceDrawsAsTheFaceOpenedFromItsFileEveryTimeItIsOpened) {
    ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
    TTF_Font* from_file = TTF_OpenFont(fonts::DEFAULT_FACE_FILE, 20);
    ASSERT_NE(from_file, nullptr) << TTF_GetError();
    const char* text = "Tarrowby 2: gq|W@ 0123";
    const std::string expected = drawn(from_file, text);
    ASSERT_FALSE(expected.empty());
    TTF_CloseFont(from_file);

    // Read ahead on its own thread for a family that is not installed; the first face waits for it. The
    // family read ahead, another, and each in other letter case open the default face.
    fonts::read_ahead("No Such Face Tarrowby", "");
    for (const char* family :
         {"No Such Face Tarrowby", fonts::DEFAULT_FACE, "NO SUCH FACE TARROWBY", "dejavu sans mono"})
        for (int opened = 0; opened < 2; ++opened) {
            TTF_Font* face = fonts::open_face(family, 20, "[Test] no face");
            ASSERT_NE(face, nullptr) << family;
            EXPECT_EQ(drawn(face, text), expected) << family << ", opened " << opened + 1 << " times";
            TTF_CloseFont(face);
        }
    TTF_Quit();
}

// A run remembers the face it found; the next one takes it while nothing fontconfig's answer depends on
// has changed, and looks it up again otherwise.
TEST(Fonts, TheFaceFoundIsRememberedUntilWhatTheLookUpDependsOnChanges) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(FcInit());  // the configuration read, as the run that remembers has read it
    tbtest::TempDir dir;
    tbtest::ScopedEnv env;
    env.set("HOME", dir.path().string());  // the player's own places for faces and configuration
    env.unset("XDG_CONFIG_HOME");
    env.unset("XDG_DATA_HOME");
    const fs::path face = dir.path() / "face.ttf";
    fs::copy_file(fonts::DEFAULT_FACE_FILE, face);
    const std::string memory = (dir.path() / "fonts.cache").string();
    const auto remember = [&] { fonts::detail::remember_face(memory, "Consolas", face.string()); };

    EXPECT_EQ(fonts::detail::remembered_face(memory, "consolas"), std::nullopt) << "nothing remembered yet";
    remember();
    EXPECT_EQ(fonts::detail::remembered_face(memory, "CONSOLAS"), face.string());
    // Remembered again unchanged, the file is not written again.
    struct stat before {};
    ASSERT_EQ(stat(memory.c_str(), &before), 0);
    remember();
    struct stat after {};
    ASSERT_EQ(stat(memory.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);

    struct Change {
        const char* what;
        std::function<void()> make;
        const char* family = "consolas";
    };
    const std::vector<Change> changes = {
        {"another family asked for", [] {}, "Courier"},
        {"the face file changed", [&] { dir.write("face.ttf", "not a face"); }},
        {"the face file removed", [&] { fs::remove(face); }},
        {"a folder of the player's own faces made", [&] { fs::create_directories(dir.path() / ".fonts"); }},
        {"a configuration of the player's own made",
         [&] { dir.write(".config/fontconfig/fonts.conf", "<fontconfig/>"); }},
        {"an environment variable fontconfig reads set", [&] { env.set("FONTCONFIG_PATH", dir.path().string()); }},
        {"the memory unreadable", [&] { dir.write("fonts.cache", "consolas\n"); }},
    };
    for (const Change& c : changes) {
        fs::remove_all(dir.path() / ".fonts");
        fs::remove_all(dir.path() / ".config");
        env.unset("FONTCONFIG_PATH");
        fs::remove(face);
        fs::copy_file(fonts::DEFAULT_FACE_FILE, face);
        remember();
        ASSERT_EQ(fonts::detail::remembered_face(memory, "consolas"), face.string()) << c.what;
        c.make();
        EXPECT_EQ(fonts::detail::remembered_face(memory, c.family), std::nullopt) << c.what;
    }
}

}  // namespace
