// The status panel (game_hud.h). It is drawn every frame, but a line's text is rendered again only
// when it changes, and only the lines that changed are drawn again while the screen holds the rest.
#include "game_hud.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "network/session.h"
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
// Online the panel has ten lines, offline eight.
constexpr std::size_t MAX_PANEL_LINES = 10;

constexpr SDL_Color BACKGROUND{10, 10, 15, 255};
constexpr SDL_Color GREY{160, 160, 160, 255};
constexpr SDL_Color GREEN{80, 200, 80, 255};
constexpr SDL_Color YELLOW{220, 200, 60, 255};
constexpr SDL_Color RED{220, 80, 80, 255};
constexpr SDL_Color DIM{100, 100, 100, 255};

SDL_Color by_threshold(bool good, bool middling) { return good ? GREEN : middling ? YELLOW : RED; }

bool same_colour(SDL_Color a, SDL_Color b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }

// `v` with `decimals` digits after the point, as printf's "%.*f" writes it (std::to_chars promises
// the same text, at a fraction of the cost: the panel writes several numbers every frame).
std::string fixed(double v, int decimals) {
    char buf[64];
    const auto written = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
    if (written.ec == std::errc{}) return std::string(buf, written.ptr);
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);  // too long for the room: cut as it always was
    return buf;
}

}  // namespace

StatusPanel::StatusPanel() : font_(fonts::open_face(FACE, FONT_POINTS, "[HUD] no panel font")) {}

StatusPanel::~StatusPanel() {
    free_lines();
    if (font_) TTF_CloseFont(font_);
}

void StatusPanel::free_lines() {
    for (auto& kept : lines_)
        for (Rendering& rendering : kept)
            if (rendering.surface) SDL_FreeSurface(rendering.surface);
    lines_.clear();
}

bool StatusPanel::draw(SDL_Surface* screen, GameSession* session, double fps, std::vector<SDL_Rect>& drawn) {
    const GameState& s = *gs;
    struct Line {
        std::string text;
        SDL_Color colour;
    };
    std::vector<Line> lines;
    lines.reserve(MAX_PANEL_LINES);
    auto text = [&](std::string t, SDL_Color colour) { lines.push_back({std::move(t), colour}); };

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
    const std::size_t stamina_line = lines.size();
    text("sta  " + fixed(current, 0) + "/" + fixed(maximum, 0) + "  " + fixed(factor * 100.0, 0) + "%", stamina_colour);
    const double scale = static_cast<double>(config::PANEL_W - BAR_X - BAR_RIGHT_MARGIN) / stamina::CAP;
    auto bar_width = [](double width) { return std::max(1, static_cast<int>(math::whole_part(width))); };
    const Bars bars{bar_width(maximum * scale), bar_width(current * scale), stamina_colour};

    text("fps  " + fixed(fps, 0), by_threshold(fps >= 45, fps >= 25));

    if (session) {
        const std::size_t queued = session->conn().qsize();
        text("net  q" + std::to_string(queued), by_threshold(queued <= 3, queued <= 15));
        const double age = session->conn().msg_age_ms();
        const SDL_Color age_colour = age >= 0 && age <= 400 ? GREEN : (age <= 1000 ? YELLOW : RED);
        text("age  " + fixed(age, 0) + "ms", age_colour);
    }

    // Drawn: the whole strip when the screen no longer holds it, else only the bands of the lines that
    // changed (text, colour, the stamina bars), each band filled and its line drawn as the strip would
    // have it. A line that reaches past its band is drawn over by nothing else: the next frame draws
    // the view and the whole strip again, as it does while the line stays that long.
    const Uint32 background = SDL_MapRGB(screen->format, BACKGROUND.r, BACKGROUND.g, BACKGROUND.b);
    const bool whole = !on_screen_;
    const SDL_Rect strip{0, 0, config::PANEL_W, config::WIN_HEIGHT};
    if (whole) SDL_FillRect(screen, &strip, background);
    bool overflowed = false;
    for (std::size_t n = 0; n < std::max(lines.size(), lines_.size()); ++n) {
        const int y = FIRST_LINE_Y + static_cast<int>(n) * LINE_STEP;
        const bool shown = n < lines.size();
        if (lines_.size() <= n) lines_.resize(n + 1);
        std::vector<Rendering>& kept = lines_[n];
        const auto is_line = [&](const Rendering& r) {
            return r.text == lines[n].text && same_colour(r.colour, lines[n].colour);
        };
        const bool new_text = !shown || kept.empty() || !is_line(kept.front());
        const bool new_bars = n == stamina_line && (bars.maximum != bars_.maximum || bars.current != bars_.current ||
                                                    !same_colour(bars.colour, bars_.colour));
        if (!whole && !new_text && !new_bars) continue;
        if (!whole) {
            SDL_Rect band{0, y, config::PANEL_W, LINE_STEP};
            SDL_FillRect(screen, &band, background);
            drawn.push_back(band);
        }
        if (!shown) continue;
        if (new_text) {
            // A rendering kept comes to the front; a new one is made there, the oldest let go.
            const auto found = std::find_if(kept.begin(), kept.end(), is_line);
            if (found != kept.end()) {
                std::rotate(kept.begin(), found, found + 1);
            } else {
                const std::string& t = lines[n].text;
                SDL_Surface* surface =
                    !font_ || t.empty() ? nullptr : TTF_RenderUTF8_Blended(font_, t.c_str(), lines[n].colour);
                kept.insert(kept.begin(), Rendering{t, lines[n].colour, surface});
                std::size_t bytes = 0;
                for (auto it = kept.begin() + 1; it != kept.end(); ++it) {
                    if (it->surface) bytes += static_cast<std::size_t>(it->surface->pitch) * it->surface->h;
                    if (bytes <= RENDERING_BYTES) continue;
                    for (auto gone = it; gone != kept.end(); ++gone)
                        if (gone->surface) SDL_FreeSurface(gone->surface);
                    kept.erase(it, kept.end());
                    break;
                }
            }
        }
        if (SDL_Surface* surface = kept.front().surface) {
            SDL_Rect at{TEXT_X, y, 0, 0};
            SDL_BlitSurface(surface, nullptr, screen, &at);
            if (TEXT_X + surface->w > config::PANEL_W || surface->h > LINE_STEP) overflowed = true;
        }
        if (n == stamina_line) {
            SDL_Rect maximum_bar{BAR_X, y + 2, bars.maximum, BAR_H};
            SDL_FillRect(screen, &maximum_bar, SDL_MapRGB(screen->format, DIM.r, DIM.g, DIM.b));
            SDL_Rect current_bar{BAR_X, y + 9, bars.current, BAR_H};
            SDL_FillRect(screen, &current_bar, SDL_MapRGB(screen->format, bars.colour.r, bars.colour.g, bars.colour.b));
            bars_ = bars;
        }
    }
    // Lines no longer shown (their bands were cleared above).
    for (std::size_t n = lines.size(); n < lines_.size(); ++n)
        for (Rendering& rendering : lines_[n])
            if (rendering.surface) SDL_FreeSurface(rendering.surface);
    lines_.resize(lines.size());
    if (whole) drawn.push_back(strip);
    on_screen_ = !overflowed;
    return overflowed;
}
