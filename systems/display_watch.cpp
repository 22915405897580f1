#include "systems/display_watch.h"
#include "utils/console.h"

#include <SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace display_watch {

namespace {

// The display's name, kept when the watch begins: the handler may not ask the broken display.
char g_display_name[256] = "?";
std::atomic<LossHandler> g_on_loss{nullptr};
std::atomic<bool> g_ending{false};

int on_io_error(Display*) {
    // Ending the run touched the display again and Xlib came back here: end at once.
    if (g_ending.exchange(true)) std::_Exit(EXIT_DISPLAY_LOST);
    if (const LossHandler h = g_on_loss.load()) h(g_display_name);
    std::fflush(stdout);
    std::_Exit(EXIT_DISPLAY_LOST);
}

}  // namespace

bool watch(SDL_Window* window, LossHandler on_loss) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || !info.info.x11.display)
        return false;
    // The media layer loaded Xlib itself; the handler goes into that copy.
    void* xlib = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!xlib) {
        console::linef("[Display] Xlib is not reachable (%s); a lost display ends the game at once", dlerror());
        return false;
    }
    using SetHandler = XIOErrorHandler (*)(XIOErrorHandler);
    using DisplayString = char* (*)(Display*);
    const auto set_handler = reinterpret_cast<SetHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    const auto display_string = reinterpret_cast<DisplayString>(dlsym(xlib, "XDisplayString"));
    if (!set_handler || !display_string) {
        dlclose(xlib);
        console::line("[Display] Xlib lacks its error handler calls; a lost display ends the game at once");
        return false;
    }
    if (const char* name = display_string(info.info.x11.display)) {
        std::strncpy(g_display_name, name, sizeof g_display_name - 1);
        g_display_name[sizeof g_display_name - 1] = '\0';
    }
    g_on_loss = on_loss;
    set_handler(on_io_error);
    return true;  // the handle stays open: Xlib holds the handler for the rest of the run
}

}  // namespace display_watch
