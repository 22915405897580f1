#include "platform/window_image.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <dlfcn.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstring>
#include <memory>

namespace platform {
namespace {

// The X calls the image needs, from the X libraries SDL has already brought in (the program is not
// linked against them: without an X display they are never asked for).
struct XCalls {
    decltype(&XGetWindowAttributes) get_window_attributes = nullptr;
    decltype(&XCreateGC) create_gc = nullptr;
    decltype(&XFreeGC) free_gc = nullptr;
    decltype(&XSync) sync = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XNextRequest) next_request = nullptr;
    decltype(&XLastKnownRequestProcessed) last_processed = nullptr;
    decltype(&XSetErrorHandler) set_error_handler = nullptr;
    decltype(&XDisplayString) display_string = nullptr;
    decltype(&XCheckTypedEvent) check_typed_event = nullptr;
    decltype(&XShmQueryExtension) shm_query = nullptr;
    decltype(&XShmCreateImage) shm_create_image = nullptr;
    decltype(&XShmAttach) shm_attach = nullptr;
    decltype(&XShmDetach) shm_detach = nullptr;
    decltype(&XShmPutImage) shm_put_image = nullptr;
    decltype(&XShmGetEventBase) shm_event_base = nullptr;

    // Null when a library or a call is missing.
    static const XCalls* get() {
        static const XCalls* calls = [] () -> const XCalls* {
            static XCalls c;
            void* x11 = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
            void* xext = dlopen("libXext.so.6", RTLD_LAZY | RTLD_NOLOAD);
            if (!x11 || !xext) return nullptr;
            bool all = true;
            auto bind = [&all](void* library, auto& fn, const char* name) {
                fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(library, name));
                all = all && fn != nullptr;
            };
            bind(x11, c.get_window_attributes, "XGetWindowAttributes");
            bind(x11, c.create_gc, "XCreateGC");
            bind(x11, c.free_gc, "XFreeGC");
            bind(x11, c.sync, "XSync");
            bind(x11, c.flush, "XFlush");
            bind(x11, c.next_request, "XNextRequest");
            bind(x11, c.last_processed, "XLastKnownRequestProcessed");
            bind(x11, c.set_error_handler, "XSetErrorHandler");
            bind(x11, c.display_string, "XDisplayString");
            bind(x11, c.check_typed_event, "XCheckTypedEvent");
            bind(xext, c.shm_query, "XShmQueryExtension");
            bind(xext, c.shm_create_image, "XShmCreateImage");
            bind(xext, c.shm_attach, "XShmAttach");
            bind(xext, c.shm_detach, "XShmDetach");
            bind(xext, c.shm_put_image, "XShmPutImage");
            bind(xext, c.shm_event_base, "XShmGetEventBase");
            return all ? &c : nullptr;
        }();
        return calls;
    }
};

// Set by the error handler while the shared memory is attached: the server could not reach it.
bool g_attach_failed = false;
int note_attach_error(Display*, XErrorEvent*) {
    g_attach_failed = true;
    return 0;
}

class Image {
public:
    // The image of `window`, or null where SDL's surface must serve.
    static std::unique_ptr<Image> open(SDL_Window* window) {
        const XCalls* x = XCalls::get();
        SDL_SysWMinfo wm;
        SDL_VERSION(&wm.version);
        if (!x || !SDL_GetWindowWMInfo(window, &wm) || wm.subsystem != SDL_SYSWM_X11) return nullptr;
        Display* display = wm.info.x11.display;
        // Shared memory only with a server on this machine, as SDL itself decides.
        const char* name = x->display_string(display);
        if (!name || !(name[0] == ':' || std::strncmp(name, "unix:", 5) == 0) || !x->shm_query(display))
            return nullptr;
        XWindowAttributes attributes;
        if (!x->get_window_attributes(display, wm.info.x11.window, &attributes) || !attributes.visual) return nullptr;
        const Visual& v = *attributes.visual;
        if (v.red_mask != 0xFF0000 || v.green_mask != 0xFF00 || v.blue_mask != 0xFF) return nullptr;
        int w = 0, h = 0;
        SDL_GetWindowSize(window, &w, &h);
        if (w <= 0 || h <= 0) return nullptr;

        std::unique_ptr<Image> image(new Image(*x, display, wm.info.x11.window));
        image->ximage_ = x->shm_create_image(display, attributes.visual, static_cast<unsigned>(attributes.depth),
                                             ZPixmap, nullptr, &image->shm_, static_cast<unsigned>(w),
                                             static_cast<unsigned>(h));
        XImage* xi = image->ximage_;
        if (!xi || xi->bits_per_pixel != 32 || xi->byte_order != LSBFirst) return nullptr;
        image->shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(xi->bytes_per_line) * xi->height,
                                   IPC_CREAT | 0600);
        if (image->shm_.shmid < 0) return nullptr;
        image->shm_.shmaddr = static_cast<char*>(shmat(image->shm_.shmid, nullptr, 0));
        if (image->shm_.shmaddr == reinterpret_cast<char*>(-1)) {
            image->shm_.shmaddr = nullptr;
            return nullptr;
        }
        xi->data = image->shm_.shmaddr;
        image->shm_.readOnly = False;
        g_attach_failed = false;
        const auto previous = x->set_error_handler(note_attach_error);
        const bool attached = x->shm_attach(display, &image->shm_);
        x->sync(display, False);
        x->set_error_handler(previous);
        if (!attached || g_attach_failed) return nullptr;
        image->attached_ = true;
        image->completion_ = x->shm_event_base(display) + ShmCompletion;
        // Gone once both sides let go, however the program ends.
        shmctl(image->shm_.shmid, IPC_RMID, nullptr);
        image->shm_.shmid = -1;
        image->gc_ = x->create_gc(display, image->window_, 0, nullptr);
        image->surface_ = SDL_CreateRGBSurfaceWithFormatFrom(xi->data, w, h, 32, xi->bytes_per_line,
                                                             SDL_PIXELFORMAT_RGB888);
        if (!image->gc_ || !image->surface_) return nullptr;
        return image;
    }

    ~Image() {
        if (surface_) SDL_FreeSurface(surface_);
        if (gc_) x_.free_gc(display_, gc_);
        if (attached_) {
            x_.shm_detach(display_, &shm_);
            x_.sync(display_, False);  // the server has let go before the memory goes
        }
        if (ximage_) {
            ximage_->data = nullptr;  // the shared memory is not the image's to free
            XDestroyImage(ximage_);
        }
        if (shm_.shmaddr) shmdt(shm_.shmaddr);
        if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
    }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    SDL_Surface* surface() const { return surface_; }

    void ready() {
        if (!handed_over_) return;
        // The server's note on the last part, read with the frame's events, or any later event or reply,
        // says it has read the image.
        if (x_.last_processed(display_) < last_request_) {
            x_.sync(display_, False);
            // The notes the wait read are not left queued for a program that reads no events.
            XEvent note;
            while (x_.check_typed_event(display_, completion_, &note)) {
            }
        }
        handed_over_ = false;
    }

    void show(const SDL_Rect* rects, int count) {
        const SDL_Rect whole{0, 0, surface_->w, surface_->h};
        if (!rects) {
            rects = &whole;
            count = 1;
        }
        bool any = false;
        for (int i = 0; i < count; ++i) {
            SDL_Rect part;
            if (!SDL_IntersectRect(&rects[i], &whole, &part)) continue;
            // The last part asks for the server's note.
            x_.shm_put_image(display_, window_, gc_, ximage_, part.x, part.y, part.x, part.y,
                             static_cast<unsigned>(part.w), static_cast<unsigned>(part.h), i + 1 == count);
            last_request_ = x_.next_request(display_) - 1;
            any = true;
        }
        if (!any) return;
        handed_over_ = true;
        x_.flush(display_);
    }

private:
    Image(const XCalls& x, Display* display, Window window) : x_(x), display_(display), window_(window) {
        shm_.shmid = -1;
        shm_.shmaddr = nullptr;
    }

    const XCalls& x_;
    Display* display_;
    Window window_;
    XShmSegmentInfo shm_{};
    XImage* ximage_ = nullptr;
    GC gc_ = nullptr;
    bool attached_ = false;
    int completion_ = 0;             // the type of the server's note
    SDL_Surface* surface_ = nullptr;
    bool handed_over_ = false;       // a part was handed over that the server may still be reading
    unsigned long last_request_ = 0;  // the request that handed over the last part
};

// The window whose image this is, and the image (null where SDL's surface serves). Freed only by
// `forget_window_surface`, never when the process ends: by then the media layer may have closed the
// display the image belongs to, and the system frees what is left.
SDL_Window* g_window = nullptr;
Image* g_image = nullptr;

Image* image_of(SDL_Window* window) { return window && window == g_window ? g_image : nullptr; }

void free_image() {
    delete g_image;
    g_image = nullptr;
}

}  // namespace

SDL_Surface* window_surface(SDL_Window* window) {
    if (window != g_window) {
        free_image();
        g_window = window;
        g_image = Image::open(window).release();
    }
    return g_image ? g_image->surface() : SDL_GetWindowSurface(window);
}

bool is_window_image(const SDL_Surface* surface) {
    return surface && g_image && g_image->surface() == surface;
}

void window_surface_ready(SDL_Window* window) {
    if (Image* image = image_of(window)) image->ready();
}

void show_window_surface(SDL_Window* window, const SDL_Rect* rects, int count) {
    if (Image* image = image_of(window)) image->show(rects, count);
    else if (rects) SDL_UpdateWindowSurfaceRects(window, rects, count);
    else SDL_UpdateWindowSurface(window);
}

void forget_window_surface(SDL_Window* window) {
    if (window != g_window) return;
    free_image();
    g_window = nullptr;
}

const window_image::Api& window_image::api() {
    static const Api table{.window_surface = window_surface,
                           .window_surface_ready = window_surface_ready,
                           .show_window_surface = show_window_surface,
                           .forget_window_surface = forget_window_surface};
    return table;
}

}  // namespace platform
