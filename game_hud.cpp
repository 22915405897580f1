// The status panel: a few lines of state at the window's left for a sighted companion or a developer.
// Nothing of it is spoken; it only reads state. It is drawn every frame, but a line's text is rendered
// again only when it changes (`panel_lines`).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "config.h"
#include "game.h"
#include "game_state.h"
#include "systems/stamina/stamina.h"
#include "ui/fonts.h"
#include "utils/math.h"

namespace {

// Layout: text at x 8, the first line's top at y 5, one line every 22 pixels; the stamina bars
// start at x 160, 5 pixels high, and keep 10 pixels from the panel's right edge.
constexpr int TEXT_X = 8;
constexpr int FIRST_LINE_Y = 5;
constexpr int LINE_STEP = 22;
constexpr int BAR_X = 160;
constexpr int BAR_H = 5;
constexpr int BAR_RIGHT_MARGIN = 10;

constexpr SDL_Color BACKGROUND{10, 10, 15, 255};
constexpr SDL_Color GREY{160, 160, 160, 255};
constexpr SDL_Color GREEN{80, 200, 80, 255};
constexpr SDL_Color YELLOW{220, 200, 60, 255};
constexpr SDL_Color RED{220, 80, 80, 255};
constexpr SDL_Color DIM{100, 100, 100, 255};

SDL_Color by_threshold(bool good, bool middling) { return good ? GREEN : middling ? YELLOW : RED; }

bool same_colour(SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

}  // namespace

void Game::free_panel_lines() {
    for (PanelLine& line : panel_lines)
        if (line.surface) SDL_FreeSurface(line.surface);
    panel_lines.clear();
}

TTF_Font* Game::open_panel_font() { return fonts::open_face(PANEL_FACE, PANEL_FONT_POINTS, "[HUD] no panel font"); }

void Game::draw_hud() {
    const GameState& s = *gs;
    SDL_Rect strip{0, 0, config::PANEL_W, config::WIN_HEIGHT};
    SDL_FillRect(screen, &strip, SDL_MapRGB(screen->format, BACKGROUND.r, BACKGROUND.g, BACKGROUND.b));

    int line = 0;
    auto y_of = [](int n) { return FIRST_LINE_Y + n * LINE_STEP; };
    auto text = [&](const std::string& t, SDL_Color colour) {
        const auto n = static_cast<std::size_t>(line);
        const int y = y_of(line++);
        if (!font) return;
        if (panel_lines.size() <= n) panel_lines.resize(n + 1);
        PanelLine& cached = panel_lines[n];
        if (cached.text != t || !same_colour(cached.colour, colour)) {
            if (cached.surface) SDL_FreeSurface(cached.surface);
            cached.surface = t.empty() ? nullptr : TTF_RenderUTF8_Blended(font, t.c_str(), colour);
            cached.text = t;
            cached.colour = colour;
        }
        if (cached.surface) {
            SDL_Rect at{TEXT_X, y, 0, 0};
            SDL_BlitSurface(cached.surface, nullptr, screen, &at);
        }
    };
    auto bar = [&](int y, double width, SDL_Color colour) {
        SDL_Rect r{BAR_X, y, std::max(1, static_cast<int>(math::whole_part(width))), BAR_H};
        SDL_FillRect(screen, &r, SDL_MapRGB(screen->format, colour.r, colour.g, colour.b));
    };

    // Connection.
    if (session && session->state() == STATE_IN_GAME) text("ONLINE  " + s.mp_character_name, GREEN);
    else if (session) text("CONNECTING...", RED);
    else text("OFFLINE", DIM);

    text("map  " + (s.mymap.empty() ? std::string("(none)") : s.mymap) + "  " +
             (s.view_north_up ? "[N-up]" : "[rot]"),
         GREY);
    text("pos  " + fixed(s.mya, 1) + ", " + fixed(s.myb, 1) + "   " + fixed(s.mytheda, 0) + "deg", GREY);

    std::string speed = s.movespeed == 1 ? "sneak" : s.movespeed == 2 ? "walk" : s.movespeed == 3 ? "run" : "?";
    if (s.goingforward || s.backingup || s.stepleft || s.stepright) speed += "  [moving]";
    if (s.walklock) speed += "  [lock]";
    text("spd  " + speed, GREY);

    const long long hp = static_cast<long long>(math::whole_part(s.health));
    text("hp   " + std::to_string(hp), by_threshold(hp > 60, hp > 25));

    const bool armed = s.myweapon > 0 && s.myweapon < static_cast<int>(s.item.size()) && !s.item[s.myweapon].empty();
    std::string weapon = "no weapon";
    if (armed) {
        weapon = s.item[s.myweapon];
        if (s.ammo2 != 0) weapon += "  [" + std::to_string(s.ammo) + "/" + std::to_string(s.ammo2) + "]";
        if (s.reloading != 0) weapon += "  (reloading)";
    }
    text("wpn  " + weapon, GREY);

    const auto [current, maximum] = stamina::bars();
    const double factor = stamina::factor();
    const SDL_Color stamina_colour = by_threshold(factor > 0.85, factor > 0.5);
    const int stamina_y = y_of(line);
    text("sta  " + fixed(current, 0) + "/" + fixed(maximum, 0) + "  " + fixed(factor * 100.0, 0) + "%", stamina_colour);
    const double scale = static_cast<double>(config::PANEL_W - BAR_X - BAR_RIGHT_MARGIN) / stamina::CAP;
    bar(stamina_y + 2, maximum * scale, DIM);
    bar(stamina_y + 9, current * scale, stamina_colour);

    const double fps = clock.get_fps();
    text("fps  " + fixed(fps, 0), by_threshold(fps >= 45, fps >= 25));

    if (session) {
        const std::size_t queued = session->conn().qsize();
        text("net  q" + std::to_string(queued), by_threshold(queued <= 3, queued <= 15));
        const double age = session->conn().msg_age_ms();
        const SDL_Color age_colour = age >= 0 && age <= 400 ? GREEN : (age <= 1000 ? YELLOW : RED);
        text("age  " + fixed(age, 0) + "ms", age_colour);
    }
}
