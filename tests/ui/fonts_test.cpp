// Faces opened by family: read ahead or not, in any letter case, installed or standing in for a missing
// family, opened again after being closed, they draw exactly as the default face opened from its file.
#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>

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
    fonts::read_ahead("No Such Face Tarrowby");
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

}  // namespace
