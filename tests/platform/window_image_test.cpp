// The game window's picture on an X display: what a frame draws and hands over is what the server shows,
// only the parts handed over, and frame after frame; without X, SDL's own surface.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/window_image.h"
#include "support/harness.h"
#include "support/virtual_display.h"

namespace {

constexpr int W = 200, H = 120;

// The pixel (x, y) of the window as the X server shows it, as 0xRRGGBB; -1 when it cannot be read.
long shown_pixel(SDL_Window* window, int x, int y) {
    SDL_SysWMinfo wm;
    SDL_VERSION(&wm.version);
    if (!SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return -1;
    void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    auto get_image = x11 ? reinterpret_cast<decltype(&XGetImage)>(dlsym(x11, "XGetImage")) : nullptr;
    if (!get_image) return -1;
    XImage* image = get_image(wm.info.x11.display, wm.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return -1;
    const long pixel = static_cast<long>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return pixel;
}

class WindowImageTest : public testing::Test {
protected:
    void open(const char* driver) {
        env_.set("SDL_VIDEODRIVER", driver);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window_ = SDL_CreateWindow("image", 0, 0, W, H, 0);
        ASSERT_NE(window_, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        platform::forget_window_surface(window_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }
    // One frame as the game draws it: the events, then the surface written, then the parts shown.
    void frame(SDL_Surface* s, Uint32 rgb, const SDL_Rect* drawn, const SDL_Rect* shown) {
        SDL_PumpEvents();
        platform::window_surface_ready(window_);
        SDL_FillRect(s, drawn, SDL_MapRGB(s->format, Uint8(rgb >> 16), Uint8(rgb >> 8), Uint8(rgb)));
        platform::show_window_surface(window_, shown, shown ? 1 : 0);
    }
    // Waits until the server shows `rgb` at (x, y); what it shows there.
    long await_shown(int x, int y, long rgb) {
        long seen = -1;
        tbtest::wait_until([&] {
            SDL_PumpEvents();
            return (seen = shown_pixel(window_, x, y)) == rgb;
        });
        return seen;
    }

    tbtest::TempDir dir_;
    std::optional<tbtest::VirtualDisplay> display_;  // outlives the window's connection to it
    tbtest::ScopedEnv env_;
    SDL_Window* window_ = nullptr;
};

TEST_F(WindowImageTest, OnXTheServerShowsWhatEachFrameHandsOverAndOnlyThat) {
    if (!tbtest::have_tool("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    display_.emplace(dir_.path());
    ASSERT_FALSE(display_->name().empty());
    env_.set("DISPLAY", display_->name());
    open("x11");
    SDL_Surface* s = platform::window_surface(window_);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s, platform::window_surface(window_)) << "one surface for the window";
    EXPECT_EQ(s->w, W);
    EXPECT_EQ(s->h, H);

    frame(s, 0xC00000, nullptr, nullptr);
    EXPECT_EQ(await_shown(5, 5, 0xC00000), 0xC00000);
    EXPECT_EQ(await_shown(W - 1, H - 1, 0xC00000), 0xC00000);

    // Frame after frame, each showing one part: drawn elsewhere too, only the part handed over shows.
    for (int k = 0; k < 20; ++k) {
        SCOPED_TRACE("frame " + std::to_string(k));
        const Uint32 colour = 0x000100u * Uint32(10 * k + 20);
        const SDL_Rect part{10 + k, 20, 30, 40};
        frame(s, colour, nullptr, &part);
        EXPECT_EQ(await_shown(part.x + 29, 59, colour), long(colour));
        EXPECT_EQ(shown_pixel(window_, part.x - 1, 59), k == 0 ? 0xC00000 : long(0x000100u * Uint32(10 * k + 10)))
            << "left of the part, as the last frame that showed it drew it";
        EXPECT_EQ(shown_pixel(window_, 150, 100), 0xC00000) << "never handed over again";
    }
}

TEST_F(WindowImageTest, WithoutXSdlsOwnSurfaceServes) {
    open("dummy");
    SDL_Surface* s = platform::window_surface(window_);
    EXPECT_EQ(s, SDL_GetWindowSurface(window_));
    frame(s, 0x00FF00, nullptr, nullptr);
    platform::window_surface_ready(window_);
}

}  // namespace
