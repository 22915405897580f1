/*
 * Shows a small window and blocks in its own frame loop until the player makes a choice, which it
 * returns as a fixed identifier. Each frame rebuilds the options, drains the waiting events, then
 * draws the result. An event becomes either an intent (move, choose, quit, switch the screen
 * reader) or a first-letter jump, and both kinds of movement change the one index that speech and
 * drawing use. Choosing, going back and closing the window are the ways out of the loop.
 */
#include "ui/start_menu.h"

#include <optional>
#include <vector>

#include "systems/i18n.h"
#include "systems/speech.h"
#include "ui/launch_input.h"
#include "ui/launch_window.h"
#include "ui/menu_draw.h"

namespace start_menu {

namespace {

constexpr int WIDTH = 680;
constexpr int HEIGHT = 300;
// Serves both as the window's title and as the heading drawn inside it.
constexpr const char* CAPTION = "Tarrowby 2";

// Layout: faces in points, places in pixels.
constexpr int TITLE_POINTS = 34;
constexpr int ROW_POINTS = 28;
constexpr int HINT_POINTS = 18;
constexpr int TITLE_X = 24, TITLE_Y = 22;
// With three options the rows start at 96, 142 and 188.
constexpr int ROWS_X = 44, ROWS_Y = 96, ROW_STEP = 46;
constexpr int HINT_X = 24, HINT_GAP = 16;
constexpr SDL_Color TITLE_COLOUR{235, 235, 120, 255};
constexpr SDL_Color SELECTED_COLOUR{255, 255, 120, 255};
constexpr SDL_Color PLAIN_COLOUR{180, 180, 180, 255};
constexpr SDL_Color HINT_COLOUR{130, 130, 130, 255};

// The id is what the caller receives and stays the same in every language; the label is
// translated, and is what is spoken and drawn.
struct Option {
    const char* id;
    std::string label;
};

// Rebuilt every frame, so the labels follow the active catalogue.
std::vector<Option> options() {
    return {{"multiplayer", i18n::t("startmenu.option_multiplayer", "Multiplayer")},
            {"update", i18n::t("startmenu.option_update", "Check for updates")},
            {"exit", i18n::t("startmenu.option_exit", "Exit")}};
}

// After the loop y lies one step below the last row, so the hint follows the list whatever its
// length: with three rows 96 + 3 x 46 = 234, plus the gap of 16 gives 250, inside the height of
// 300.
void draw(SDL_Surface* surface, const std::vector<Option>& opts, int index) {
    menu_draw::draw_text(surface, launch_window::face(TITLE_POINTS), CAPTION, TITLE_X, TITLE_Y, TITLE_COLOUR);
    int y = ROWS_Y;
    for (int i = 0; i < static_cast<int>(opts.size()); ++i, y += ROW_STEP) {
        const bool selected = i == index;
        menu_draw::draw_text(surface, launch_window::face(ROW_POINTS),
                             (selected ? "> " : "   ") + opts[static_cast<std::size_t>(i)].label, ROWS_X, y,
                             selected ? SELECTED_COLOUR : PLAIN_COLOUR);
    }
    menu_draw::draw_text(surface, launch_window::face(HINT_POINTS),
                         "Up/Down to move    Enter to choose    Escape to quit", HINT_X, y + HINT_GAP, HINT_COLOUR);
}

}  // namespace

std::string show_start_menu(bool after_spoken_outcome) {
    using launch_input::Intent;
    launch_window::open(WIDTH, HEIGHT, CAPTION);
    launch_input::init();
    int index = 0;
    // Names the first label because index starts at 0: the player hears where the cursor is before
    // pressing a key.
    speech::sayit(i18n::t("startmenu.intro",
                          "Tarrowby 2 main menu. Use up and down arrows, then Enter to choose. {first}.",
                          {{"first", options()[0].label}}),
                  !after_spoken_outcome);
    for (;;) {
        const Uint32 frame_start = launch_window::begin_frame();
        // One list serves the whole frame, so the spoken label, the returned id and the drawn row
        // all come from the same options.
        std::vector<Option> opts = options();
        const int count = static_cast<int>(opts.size());
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT) return "exit";
            // Dropped before any reading, so holding a key down moves one row, not many.
            if (launch_window::is_repeat(e)) continue;
            // The launcher's own mapping is asked first; for a key press the switch below
            // overrides it for the keys it names and leaves its answer alone for the others.
            std::optional<Intent> intent = launch_input::nav_intent(e);
            std::optional<menu_draw::KeyPress> press;
            if (e.type == SDL_KEYDOWN) {
                press = menu_draw::read_key_press(e);
                switch (press->key) {
                    case SDLK_UP: intent = Intent::up; break;
                    case SDLK_DOWN: intent = Intent::down; break;
                    case SDLK_RETURN:
                    case SDLK_KP_ENTER: intent = Intent::select; break;
                    case SDLK_ESCAPE: intent = Intent::back; break;
                    case SDLK_TAB: intent = Intent::reader; break;
                    default: break;
                }
            }
            if (intent) {
                switch (*intent) {
                    case Intent::up:
                    case Intent::down:
                        // Up passes -1 and Down 1. The result is used as an index straight away,
                        // so it must lie within 0 to count - 1.
                        index = menu_draw::wrap_index(index, *intent == Intent::up ? -1 : 1, count);
                        speech::sayit(opts[static_cast<std::size_t>(index)].label, true, false);
                        break;
                    case Intent::select: return opts[static_cast<std::size_t>(index)].id;
                    case Intent::back: return "exit";
                    case Intent::reader: speech::toggle_screen_reader(); break;
                    case Intent::left:
                    case Intent::right: break;
                }
            } else if (press && menu_draw::is_first_letter_key(*press)) {
                // Reached only when the event gave no intent, so a navigation key is never taken
                // for a letter. The labels are the translated ones, so the letters follow the
                // language in use.
                std::vector<std::string> labels;
                for (const Option& o : opts) labels.push_back(o.label);
                const int to = menu_draw::first_letter_index(labels, index, press->unicode);
                // An unchanged index means no move, and nothing is said.
                if (to != index) {
                    index = to;
                    speech::sayit(labels[static_cast<std::size_t>(index)], true, false);
                }
            }
        }
        // Drawn once all waiting events are handled: two presses of Down in one frame speak twice
        // but show only the final row.
        launch_window::present([&](SDL_Surface* s) { draw(s, opts, index); });
        // Measured from the start of the frame, so the time spent on events and drawing is part of
        // it.
        launch_window::hold_frame_rate(frame_start);
    }
}

}  // namespace start_menu
