#include "ui/chat_tk.h"

#include <dlfcn.h>

#include <charconv>
#include <chrono>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <thread>
#include <utility>

#include "systems/speech.h"
#include "ui/chat_input.h"
#include "utils/console.h"
#include "utils/text.h"

namespace chat_tk {

namespace {

// The part of Tcl's and Tk's C interface the entry uses, bound at run time.
struct TclInterp;
constexpr int TCL_OK = 0;
constexpr int TCL_GLOBAL_ONLY = 1;
constexpr int TCL_DONT_WAIT = 1 << 1;
constexpr int TCL_ALL_EVENTS = ~TCL_DONT_WAIT;
// A command the window's scripts call back into: Tcl_CmdProc.
using CommandProc = int(void* data, TclInterp* interp, int argc, const char* argv[]);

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
    void* (*create_command)(TclInterp*, const char*, CommandProc*, void*, void (*)(void*));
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
        bind(tcl_lib, "Tcl_CreateCommand", t.create_command);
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

    // Runs `script` and gives its result.
    std::string eval(const char* script) {
        if (t_.eval(interp_, script) != TCL_OK) throw std::runtime_error(std::string("Tk: ") + t_.result(interp_));
        return t_.result(interp_);
    }
    std::string eval(const std::string& script) { return eval(script.c_str()); }
    // A command the window's scripts call; `data` outlives the interpreter's use of it.
    void command(const char* name, CommandProc* proc, void* data) {
        if (!t_.create_command(interp_, name, proc, data, nullptr))
            throw std::runtime_error(std::string("Tk: cannot make the command ") + name);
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
// quarter of the way down (at least 40 pixels). Once it holds the focus, `tb_opened` says so. Every
// key press in the entry goes to `tb_key` (keysym, typed text, modifier state) instead of the entry's
// own key handling; the mouse works the entry as usual. Closing the window cancels.
constexpr const char* WINDOW_SCRIPT = R"tcl(
wm title . $::tb_title
wm resizable . 0 0
wm attributes . -topmost 1
wm protocol . WM_DELETE_WINDOW {set ::tb_done closed}
frame .f -padx 14 -pady 12
pack .f -fill both -expand 1
label .f.prompt -textvariable ::tb_prompt -anchor w -justify left
pack .f.prompt -fill x
entry .f.entry -width 64 -font {{Segoe UI} 12} -textvariable ::tb_text
pack .f.entry -pady {8 0}
bind .f.entry <KeyPress> {tb_key %K %A %s; break}
update idletasks
set w [winfo reqwidth .]
set h [winfo reqheight .]
wm geometry . +[expr {([winfo screenwidth .] - $w) / 2}]+[expr {max(40, ([winfo screenheight .] - $h) / 4)}]
after 60 {catch {raise .; focus -force .; focus .f.entry}; update idletasks; tb_opened}
)tcl";

// X's modifier bits in a key event's state.
constexpr int X_SHIFT = 1 << 0, X_CONTROL = 1 << 2, X_MOD1 = 1 << 3;

// The keys the chat editor acts on, by their X keysym names (the keypad's with Num Lock off); a letter
// is its own key, for Ctrl+A, C, X and V. Anything else is only the text it types.
SDL_Keycode keycode(std::string_view keysym) {
    static constexpr std::pair<std::string_view, SDL_Keycode> NAMED[] = {
        {"Return", SDLK_RETURN},   {"KP_Enter", SDLK_KP_ENTER}, {"Escape", SDLK_ESCAPE}, {"BackSpace", SDLK_BACKSPACE},
        {"Delete", SDLK_DELETE},   {"KP_Delete", SDLK_DELETE},  {"Left", SDLK_LEFT},     {"KP_Left", SDLK_LEFT},
        {"Right", SDLK_RIGHT},     {"KP_Right", SDLK_RIGHT},    {"Home", SDLK_HOME},     {"KP_Home", SDLK_HOME},
        {"End", SDLK_END},         {"KP_End", SDLK_END},        {"Up", SDLK_UP},         {"KP_Up", SDLK_UP},
    };
    for (const auto& [name, key] : NAMED)
        if (name == keysym) return key;
    if (keysym.size() == 1 && std::isalpha(static_cast<unsigned char>(keysym[0])))
        return SDLK_a + (text::lower_ascii(keysym[0]) - 'a');
    return SDLK_UNKNOWN;
}

Uint16 modifiers(int x_state) {
    Uint16 mod = KMOD_NONE;
    if (x_state & X_SHIFT) mod |= KMOD_LSHIFT;
    if (x_state & X_CONTROL) mod |= KMOD_LCTRL;
    if (x_state & X_MOD1) mod |= KMOD_LALT;
    return mod;
}

std::optional<std::size_t> index_of(std::string_view text) {
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// The entry's line, typed through the chat editor's so that it is heard as the in-game editor is; the
// window shows the line, the cursor and the selection the editor leaves, and what the mouse changed
// there is taken back before the next key.
class TypedEntry {
public:
    TypedEntry(Root& root, const std::string& prefill) : root_(root) {
        line_.reset(prefill);
        show();
    }
    TypedEntry(const TypedEntry&) = delete;
    TypedEntry& operator=(const TypedEntry&) = delete;

    void key(std::string_view keysym, const std::string& typed, int x_state) {
        take_window_edits();
        const auto outcome = line_.key({keycode(keysym), typed, modifiers(x_state)});
        show();
        if (outcome == chat_input::LineEditor::Outcome::SUBMITTED) root_.set("tb_done", "accept");
        if (outcome == chat_input::LineEditor::Outcome::CANCELLED) root_.set("tb_done", "cancel");
    }
    chat_input::LineEditor& line() { return line_; }

    static int on_key(void* data, TclInterp*, int argc, const char* argv[]) {
        if (argc != 4) return TCL_OK;
        try {
            static_cast<TypedEntry*>(data)->key(argv[1], argv[2], std::atoi(argv[3]));
        } catch (const std::exception& e) {
            // Nothing may unwind through Tcl: this key is lost, the entry stays open.
            console::linef("[Chat] a key in the Tk entry failed: %s", e.what());
        } catch (...) {
            console::line("[Chat] a key in the Tk entry failed");
        }
        return TCL_OK;
    }

private:
    void take_window_edits() {
        const std::string text = root_.get("tb_text");
        const auto cursor = index_of(root_.eval(".f.entry index insert"));
        std::optional<chat_input::Selection> sel;
        const std::string range = root_.eval(
            "if {[.f.entry selection present]} {list [.f.entry index sel.first] [.f.entry index sel.last]}");
        if (const auto blank = range.find(' '); blank != std::string::npos) {
            const auto first = index_of(std::string_view(range).substr(0, blank));
            const auto last = index_of(std::string_view(range).substr(blank + 1));
            if (first && last) sel = chat_input::Selection{*first, *last};
        }
        // The line comes back from the window only when the mouse changed it, so what was typed is
        // never put through Tcl's text and back.
        const bool changed = text != shown_;
        line_.place(changed ? text : line_.line(), cursor.value_or(line_.cursor()), sel);
        if (changed) shown_ = text;
    }
    void show() {
        const std::string text = line_.line();
        if (text != shown_) {
            root_.set("tb_text", text);
            shown_ = text;
        }
        std::string script = ".f.entry icursor " + std::to_string(line_.cursor()) + "\n";
        if (const auto sel = line_.selection())
            script += ".f.entry selection range " + std::to_string(sel->first) + " " + std::to_string(sel->second);
        else
            script += ".f.entry selection clear";
        script += "\ncatch {::tk::EntrySeeInsert .f.entry}";
        root_.eval(script);
    }

    Root& root_;
    chat_input::LineEditor line_;
    std::string shown_;
};

// What the entry says once it takes the keys, as a screen reader would read the window: its title and
// prompt, then what it holds.
struct Opening {
    std::string heading;
    std::string holds;
};
int say_opened(void* data, TclInterp*, int, const char*[]) {
    const auto* o = static_cast<const Opening*>(data);
    speech::sayit(o->heading, true, false);
    if (!o->holds.empty()) speech::sayit(o->holds, false, false);
    return TCL_OK;
}

}  // namespace

std::optional<std::string> prompt_chat_with(const std::string& title, const std::string& prompt,
                                            const std::string& prefill, const std::function<void()>& pump) {
    Opening opening{title + ". " + prompt, prefill};
    Root root;
    root.set("tb_title", "Tarrowby 2 \u2014 " + title);
    root.set("tb_prompt", prompt);
    root.set("tb_text", "");
    root.set("tb_done", "");
    root.eval(WINDOW_SCRIPT);
    TypedEntry entry(root, prefill);
    root.command("tb_key", &TypedEntry::on_key, &entry);
    root.command("tb_opened", &say_opened, &opening);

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
    if (done == "accept") return entry.line().line();
    if (done == "closed") entry.line().cancel();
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
