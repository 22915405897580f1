#include "ui/chat_tk.h"

#include <dlfcn.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace chat_tk {

namespace {

// The part of Tcl's and Tk's C interface the entry uses, bound at run time.
struct TclInterp;
constexpr int TCL_OK = 0;
constexpr int TCL_GLOBAL_ONLY = 1;
constexpr int TCL_DONT_WAIT = 1 << 1;
constexpr int TCL_ALL_EVENTS = ~TCL_DONT_WAIT;

struct Tcl {
    void (*find_executable)(const char*);
    TclInterp* (*create_interp)();
    void (*delete_interp)(TclInterp*);
    int (*tcl_init)(TclInterp*);
    int (*tk_init)(TclInterp*);
    int (*eval)(TclInterp*, const char*);
    const char* (*set_var)(TclInterp*, const char*, const char*, int);
    const char* (*get_var)(TclInterp*, const char*, int);
    int (*do_one_event)(int);
    const char* (*result)(TclInterp*);
};

template <typename F>
void bind(void* lib, const char* name, F& slot) {
    void* sym = dlsym(lib, name);
    if (!sym) throw std::runtime_error(std::string("Tk: ") + name + " is missing");
    slot = reinterpret_cast<F>(sym);
}

// Tcl and Tk, loaded once; throws when either is missing.
const Tcl& tcl() {
    static const Tcl loaded = [] {
        void* tcl_lib = dlopen("libtcl8.6.so", RTLD_NOW | RTLD_GLOBAL);
        if (!tcl_lib) throw std::runtime_error(std::string("Tcl is not installed: ") + dlerror());
        void* tk_lib = dlopen("libtk8.6.so", RTLD_NOW | RTLD_GLOBAL);
        if (!tk_lib) throw std::runtime_error(std::string("Tk is not installed: ") + dlerror());
        Tcl t{};
        bind(tcl_lib, "Tcl_FindExecutable", t.find_executable);
        bind(tcl_lib, "Tcl_CreateInterp", t.create_interp);
        bind(tcl_lib, "Tcl_DeleteInterp", t.delete_interp);
        bind(tcl_lib, "Tcl_Init", t.tcl_init);
        bind(tk_lib, "Tk_Init", t.tk_init);
        bind(tcl_lib, "Tcl_Eval", t.eval);
        bind(tcl_lib, "Tcl_SetVar", t.set_var);
        bind(tcl_lib, "Tcl_GetVar", t.get_var);
        bind(tcl_lib, "Tcl_DoOneEvent", t.do_one_event);
        bind(tcl_lib, "Tcl_GetStringResult", t.result);
        t.find_executable(nullptr);  // sets up Tcl's encodings before the first interpreter
        return t;
    }();
    return loaded;
}

// An interpreter with its Tk root window; deleted with it.
class Root {
public:
    Root() : t_(tcl()), interp_(t_.create_interp()) {
        if (!interp_) throw std::runtime_error("Tk: no interpreter");
        if (t_.tcl_init(interp_) != TCL_OK || t_.tk_init(interp_) != TCL_OK) {
            const std::string why = t_.result(interp_);
            t_.delete_interp(interp_);
            throw std::runtime_error("Tk window cannot be made: " + why);
        }
    }
    ~Root() {
        t_.eval(interp_, "catch {destroy .}");
        t_.delete_interp(interp_);
    }
    Root(const Root&) = delete;
    Root& operator=(const Root&) = delete;

    void eval(const char* script) {
        if (t_.eval(interp_, script) != TCL_OK) throw std::runtime_error(std::string("Tk: ") + t_.result(interp_));
    }
    // Texts reach the window only through variables, never as part of a script.
    void set(const char* name, const std::string& value) { t_.set_var(interp_, name, value.c_str(), TCL_GLOBAL_ONLY); }
    std::string get(const char* name) {
        const char* v = t_.get_var(interp_, name, TCL_GLOBAL_ONLY);
        return v ? v : "";
    }
    void run_pending_events() {
        while (t_.do_one_event(TCL_ALL_EVENTS | TCL_DONT_WAIT)) {
        }
    }

private:
    const Tcl& t_;
    TclInterp* interp_;
};

// The window: a frame (14 pixels left and right, 12 above and below) with the prompt across the
// width and, 8 pixels below, a one-line entry 64 characters wide; centred across the screen and a
// quarter of the way down (at least 40 pixels). Enter accepts, Escape and closing cancel.
constexpr const char* WINDOW_SCRIPT = R"tcl(
wm title . $::tb_title
wm resizable . 0 0
wm attributes . -topmost 1
wm protocol . WM_DELETE_WINDOW {set ::tb_done cancel}
frame .f -padx 14 -pady 12
pack .f -fill both -expand 1
label .f.prompt -textvariable ::tb_prompt -anchor w -justify left
pack .f.prompt -fill x
entry .f.entry -width 64 -font {{Segoe UI} 12} -textvariable ::tb_text
pack .f.entry -pady {8 0}
bind .f.entry <Return> {set ::tb_done accept}
bind .f.entry <KP_Enter> {set ::tb_done accept}
bind .f.entry <Escape> {set ::tb_done cancel}
update idletasks
set w [winfo reqwidth .]
set h [winfo reqheight .]
wm geometry . +[expr {([winfo screenwidth .] - $w) / 2}]+[expr {max(40, ([winfo screenheight .] - $h) / 4)}]
.f.entry icursor end
after 60 {catch {raise .; focus -force .; focus .f.entry}}
)tcl";

}  // namespace

std::optional<std::string> prompt_chat_with(const std::string& title, const std::string& prompt,
                                            const std::string& prefill, const std::function<void()>& pump) {
    Root root;
    root.set("tb_title", "Tarrowby 2 \u2014 " + title);
    root.set("tb_prompt", prompt);
    root.set("tb_text", prefill);
    root.set("tb_done", "");
    root.eval(WINDOW_SCRIPT);

    using Clock = std::chrono::steady_clock;
    const auto interval = std::chrono::milliseconds(PUMP_INTERVAL_MS);
    auto next_pump = Clock::now() + interval;
    std::string done;
    while ((done = root.get("tb_done")).empty()) {
        root.run_pending_events();
        if (pump && Clock::now() >= next_pump) {
            try {
                pump();
            } catch (...) {
                // The world pump's own failures must not close the player's entry.
            }
            next_pump += interval;
            if (next_pump < Clock::now()) next_pump = Clock::now() + interval;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done == "accept") return root.get("tb_text");
    return std::nullopt;
}

std::optional<std::string> prompt_chat(const std::function<void()>& pump) {
    return prompt_chat_with(DEFAULT_TITLE, DEFAULT_PROMPT, "", pump);
}

bool available() {
    try {
        Root root;
        root.eval("wm withdraw .");
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

const Api& api() {
    static const Api table{.prompt_chat = prompt_chat};
    return table;
}

}  // namespace chat_tk
