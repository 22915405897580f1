// Loaded into a program with LD_PRELOAD by the start benchmark: the first time the program puts a
// window's surface on screen, one byte goes to the file descriptor named by TB_FIRST_FRAME_FD and the
// program waits there to be ended.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

struct SDL_Window;

extern "C" __attribute__((visibility("default"))) int SDL_UpdateWindowSurface(SDL_Window* window) {
    using Update = int (*)(SDL_Window*);
    static Update real = reinterpret_cast<Update>(dlsym(RTLD_NEXT, "SDL_UpdateWindowSurface"));
    const int rc = real ? real(window) : -1;
    const char* fd = std::getenv("TB_FIRST_FRAME_FD");
    if (fd) {
        const char byte = 1;
        if (write(std::atoi(fd), &byte, 1) == 1)
            for (;;) pause();
    }
    return rc;
}
