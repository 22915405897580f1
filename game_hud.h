#pragma once
// The status panel: a few lines of state at the window's left for a sighted companion or a developer
// (the connection, the map, the position, the speed, health, the weapon, stamina with its bars, the
// frame rate and, online, the network's queue and message age). Nothing of it is spoken; it only
// reads state. The game object draws it every frame (game.cpp); its tests draw it directly.
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstddef>
#include <string>
#include <vector>

class GameSession;

class StatusPanel {
public:
    // The panel's face and size; the default face stands in when it is not installed.
    static constexpr const char* FACE = "consolas";
    static constexpr int FONT_POINTS = 13;
    // The renderings a line keeps beyond the one shown hold at most this many pixels' bytes: a value
    // that comes and goes within a range (the frame rate between 59 and 61, the message age within a
    // tick's 70 ms) is rendered once per value, and a line that changes without end holds no more.
    static constexpr std::size_t RENDERING_BYTES = 512 * 1024;

    // Opens the face (with the media layer's text up); without one the lines have no text.
    StatusPanel();
    ~StatusPanel();
    StatusPanel(const StatusPanel&) = delete;
    StatusPanel& operator=(const StatusPanel&) = delete;

    // Draws on `screen` what changed since it last drew (the whole strip when the screen no longer
    // holds it), for `session` (none offline) and the frame rate `fps`, and adds the parts of the
    // screen it wrote to `drawn`. A line's text is rendered again only when it changes, since
    // rendering text costs far more than blitting it. True when a line reached past its band: the
    // next frame must draw the view and the panel whole.
    bool draw(SDL_Surface* screen, GameSession* session, double fps, std::vector<SDL_Rect>& drawn);
    // Something else drew over the strip (an open window's veil): the next draw is whole.
    void drawn_over() { on_screen_ = false; }

private:
    struct Rendering {
        std::string text;
        SDL_Color colour{};
        SDL_Surface* surface = nullptr;  // owned; none for an empty line or a failed render
    };
    // The stamina bars as last drawn: the maximum's and the current's width, and the current's colour.
    struct Bars {
        int maximum = 0, current = 0;
        SDL_Color colour{};
    };
    void free_lines();

    TTF_Font* font_ = nullptr;
    std::vector<std::vector<Rendering>> lines_;  // each line's renderings, the one shown first
    Bars bars_;
    bool on_screen_ = false;  // the screen holds the panel as last drawn
};
