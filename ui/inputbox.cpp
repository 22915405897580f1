/*
 * Lets the player type one line of text, speaking each step, and hands the result to a callback. A
 * single file-wide box holds the state: `open_input` fills it, key presses edit the end of its
 * text, and Enter or Escape leaves through `finish`. Enter passes on the stripped text, which may
 * be empty, while Escape passes no value, so the callback can tell the two apart.
 */
#include "ui/inputbox.h"

#include <SDL_ttf.h>

#include <utility>

#include "systems/i18n.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "ui/fonts.h"
#include "utils/text.h"

namespace inputbox {

namespace {

struct Box {
    bool active = false;
    std::string buffer;  // UTF-8; the cursor is always at its end
    std::string prompt;
    std::function<void(std::optional<std::string>)> callback;
    int max_len = DEFAULT_MAX_LEN;
};
Box box;

// Drawing: a dark panel over the whole window, opaque enough to read on and faint enough to show
// the game beneath; the prompt and the text in the menus' face.
constexpr SDL_Color PANEL{8, 8, 16, 230};
constexpr SDL_Color PROMPT_COLOUR{235, 235, 120, 255};
constexpr SDL_Color TEXT_COLOUR{210, 210, 210, 255};
constexpr int TEXT_X = 40;
constexpr int PROMPT_Y = 60;
constexpr int TEXT_Y = 110;
constexpr const char* FACE = "consolas";
constexpr int FACE_POINTS = 22;

void say(const std::string& text, bool interrupt = true) { speech::sayit(text, interrupt, false); }

void cue(const std::string& name) {
    const std::string path = sound::find_sound("Menu/" + name + ".ogg");
    if (!path.empty()) sound::get_sound_manager().play(path, sound::menu_scale(), 0.0);
}

// Characters, not bytes, count against the longest text.
std::size_t char_count(const std::string& s) {
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx): "é" is C3 A9 and counts
    // as 1.
    std::size_t n = 0;
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The callback is moved out and the box emptied before the call, so the callback may open a new
// box; clearing afterwards would wipe that one out.
void finish(std::optional<std::string> result) {
    auto callback = std::move(box.callback);
    box = Box{};
    if (callback) callback(std::move(result));
}

}  // namespace

bool is_active() { return box.active; }
std::string text() { return box.buffer; }

void open_input(const std::string& prompt, const std::string& default_text,
                std::function<void(std::optional<std::string>)> on_done, int max_len) {
    // Replaces whatever box was open, without calling its callback. The default text is not cut to
    // `max_len`; if longer, it can be shortened but not added to.
    box = Box{true, default_text, prompt, std::move(on_done), max_len};
    cue("Menu");
    say(i18n::t("inputbox.opened", "{prompt} Type a name, or press Enter to accept. Escape to cancel.",
                {{"prompt", prompt}}));
    // Does not interrupt, so the prompt is not cut off by the default text.
    if (!default_text.empty()) say(default_text, false);
}

void handle_keydown(const menu_draw::KeyPress& press) {
    if (!box.active) return;
    switch (press.key) {
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            cue("Enter");
            return finish(std::string(text::strip(box.buffer)));
        case SDLK_ESCAPE:
            cue("Back");
            say(i18n::t("inputbox.cancelled", "Cancelled."));
            return finish(std::nullopt);
        case SDLK_BACKSPACE: {
            if (box.buffer.empty()) return;
            // Steps back from the last byte to the start of its character, so that a character of
            // several bytes goes as a whole: for "é" both bytes are erased.
            std::size_t start = box.buffer.size() - 1;
            while (start > 0 && (static_cast<unsigned char>(box.buffer[start]) & 0xC0) == 0x80) --start;
            const std::string removed = box.buffer.substr(start);
            box.buffer.erase(start);
            // A lone space would give speech nothing to pronounce, so it is named.
            const std::string shown = removed == " " ? i18n::t("inputbox.char_space", "space") : removed;
            return say(i18n::t("inputbox.char_deleted", "{char} deleted", {{"char", shown}}));
        }
        default: break;
    }
    const std::string& typed = press.unicode;
    // Takes exactly one character and refuses control codes. The cast matters: where `char` is
    // signed, the first byte of a non-ASCII character is negative and would be refused as less
    // than 32.
    if (typed.empty() || char_count(typed) != 1 || static_cast<unsigned char>(typed[0]) < 32) return;
    if (char_count(box.buffer) >= static_cast<std::size_t>(box.max_len)) return;
    box.buffer += typed;
    speech::say_typed_char(typed);
}

void draw(SDL_Surface* screen) {
    if (!box.active || !screen) return;
    // SDL_FillRect overwrites pixels, alpha included, without blending, so the see-through panel
    // is filled on a surface of its own and then blended onto the screen.
    if (SDL_Surface* panel = SDL_CreateRGBSurfaceWithFormat(0, screen->w, screen->h, 32, SDL_PIXELFORMAT_ARGB8888)) {
        SDL_FillRect(panel, nullptr, SDL_MapRGBA(panel->format, PANEL.r, PANEL.g, PANEL.b, PANEL.a));
        SDL_SetSurfaceBlendMode(panel, SDL_BLENDMODE_BLEND);
        SDL_BlitSurface(panel, nullptr, screen, nullptr);
        SDL_FreeSurface(panel);
    }
    // Opened at the first draw and kept for the run. A failure is kept too: the panel is then
    // drawn without text and the face is not asked for again.
    static TTF_Font* font = fonts::open_kept_face(FACE, FACE_POINTS, "[InputBox] no font");
    if (!font) return;
    const auto line = [&](const std::string& s, int y, SDL_Color colour) {
        if (s.empty()) return;
        if (SDL_Surface* r = TTF_RenderUTF8_Blended(font, s.c_str(), colour)) {
            SDL_Rect at{TEXT_X, y, 0, 0};
            SDL_BlitSurface(r, nullptr, screen, &at);
            SDL_FreeSurface(r);
        }
    };
    line(box.prompt, PROMPT_Y, PROMPT_COLOUR);
    // The underscore marks the cursor.
    line(box.buffer + "_", TEXT_Y, TEXT_COLOUR);
}

const Api& api() {
    static const Api table{.open_input = open_input,
                           .is_active = is_active, .handle_keydown = handle_keydown, .draw = draw};
    return table;
}

}  // namespace inputbox
