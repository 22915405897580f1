#include "ui/volumes_menu.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "systems/i18n.h"
#include "systems/volume_overrides.h"
#include "ui/menu_draw.h"
#include "utils/console.h"
#include "utils/files.h"
#include "utils/math.h"
#include "utils/text.h"

namespace volumes_menu {
namespace {

using menu_draw::Cue;

// Slider values are whole percentages, multiples of the step.
constexpr int VOL_MIN = 0;
constexpr int VOL_MAX = 200;
constexpr int VOL_STEP = 10;
// A slider without a rule of its own leaves its sounds as they are.
constexpr int VOL_DEFAULT = 100;

enum class Kind { Header, Slider };

struct VolumeRow {
    Kind kind;
    const char* label;                   // English, spoken and drawn
    std::vector<std::string> fragments;  // lower case, forward slashes; empty for a header
};

// The rows in their fixed order. The order is part of the file's format: the block writes the sliders
// in this order and the last matching rule wins, so a later slider takes back from an earlier one the
// paths where fragments of both occur ("ambience/" from "fire", "firem" from "fire", "behemoth" from
// "growl").
constexpr std::size_t ROW_COUNT = 31;
const std::array<VolumeRow, ROW_COUNT>& items() {
    static const std::array<VolumeRow, ROW_COUNT> ITEMS = {{
        {Kind::Header, "Threats", {}},
        {Kind::Slider, "Zombie growls", {"growl"}},
        {Kind::Slider, "Zombie attacks", {"attack"}},
        {Kind::Slider, "Zombie deaths", {"fall"}},
        {Kind::Slider, "Hit impacts on enemies",
         {"bullet", "sniper", "shell", "arrow", "explosive", "burst", "vulcan", "knife", "axe", "sword", "machete",
          "hammer", "chainsaw"}},
        {Kind::Slider, "Behemoth boss", {"behemoth"}},
        {Kind::Header, "Survivors and guards", {}},
        {Kind::Slider, "Civilian voices", {"civilians/"}},
        {Kind::Slider, "Guard combat callouts", {"guard/"}},
        {Kind::Slider, "Guard chatter", {"guards/"}},
        {Kind::Slider, "Tired breathing", {"breathing/"}},
        {Kind::Header, "Your weapons", {}},
        {Kind::Slider, "Gunfire", {"fire", "silenced"}},
        {Kind::Slider, "Weapon handling", {"reloading", "reloaded", "draw", "empty", "unload", "silencer"}},
        {Kind::Slider, "Other players' gunfire", {"firem", "burstm", "silencedm", "suppressedm", "bfirem", "tailm"}},
        {Kind::Header, "You", {}},
        {Kind::Slider, "Footsteps", {"steps/"}},
        {Kind::Slider, "Your pain and death", {"player/hurt", "player/death", "player/blood"}},
        {Kind::Slider, "Chat and social cues",
         {"chatopen", "chatsend", "chatcancel", "cwhisper", "fwhisper", "player/channel"}},
        {Kind::Slider, "Quick-voice callouts", {"voices/"}},
        {Kind::Header, "The world", {}},
        {Kind::Slider, "Environment ambience", {"ambience/"}},
        {Kind::Slider, "Safe-zone alarms", {"alarm"}},
        {Kind::Slider, "Item pickups", {"get/", "items/"}},
        {Kind::Slider, "Bumping obstacles", {"obstacles/"}},
        {Kind::Slider, "Truck engine", {"truck/"}},
        {Kind::Header, "Navigation and interface", {}},
        {Kind::Slider, "Direction cues", {"nav/"}},
        {Kind::Slider, "Radar and tracker", {"radar/"}},
        {Kind::Slider, "Menu and interface", {"menu/"}},
        {Kind::Slider, "Music", {"music/"}},
    }};
    return ITEMS;
}

// The row the cursor starts on: the first slider.
constexpr int FIRST_SLIDER = 1;

// The drawing: the face, the rows' place and spacing, and their colours.
constexpr int ROW_POINTS = 20;
constexpr int ROW_X = 24;
constexpr int FIRST_ROW_Y = 20;
constexpr int ROW_H = 24;
constexpr SDL_Color BACKGROUND{10, 12, 16, 255};
constexpr SDL_Color HEADER_COLOUR{150, 170, 200, 255};
constexpr SDL_Color SELECTED_COLOUR{255, 255, 120, 255};
constexpr SDL_Color PLAIN_COLOUR{210, 210, 210, 255};

bool open_ = false;
int cursor_ = FIRST_SLIDER;
std::optional<std::string> return_to_;
std::array<int, ROW_COUNT> values_{};  // by row; headers unused

const VolumeRow& row(int i) { return items()[static_cast<std::size_t>(i)]; }
int count() { return static_cast<int>(items().size()); }

// The whole part of (v / 10, halves to even) x 10, held within 0..200: 45 -> 40, 55 -> 60, 1000 -> 200.
int clamp_step(double v) {
    const double steps = math::whole_part(math::round_half_even(v / VOL_STEP));
    return static_cast<int>(std::clamp(steps * VOL_STEP, static_cast<double>(VOL_MIN), static_cast<double>(VOL_MAX)));
}

// Every fragment the sliders own.
const std::set<std::string>& managed_patterns() {
    static const std::set<std::string> patterns = [] {
        std::set<std::string> out;
        for (const VolumeRow& r : items()) out.insert(r.fragments.begin(), r.fragments.end());
        return out;
    }();
    return patterns;
}

std::string path() { return volume_overrides::default_path(); }

// The file's lines (undecodable bytes replaced); none when it cannot be read.
std::optional<std::vector<std::string>> read_lines() { return volume_overrides::read_lines(path()); }

// Each slider from the last rule whose fragment is exactly one of its own; 100 without one. A rule
// whose fragment only contains a slider's fragment ("zombies/growl") belongs to the player, not here.
void load_values() {
    values_.fill(VOL_DEFAULT);
    const auto lines = read_lines();
    if (!lines) return;
    for (const std::string& line : *lines) {
        const auto rule = volume_overrides::detail::parse_line(line);
        if (!rule) continue;
        for (int i = 0; i < count(); ++i) {
            const auto& f = row(i).fragments;
            if (std::find(f.begin(), f.end(), rule->match) != f.end()) values_[static_cast<std::size_t>(i)] =
                clamp_step(rule->percent);
        }
    }
}

// True when a start marker at `from` has an end marker after it.
bool block_closes(const std::vector<std::string>& lines, std::size_t from) {
    for (std::size_t i = from + 1; i < lines.size(); ++i)
        if (text::strip(lines[i]) == volume_overrides::MENU_BLOCK_END) return true;
    return false;
}

// The player's lines: everything but the old block and the rules for the sliders' own fragments.
std::vector<std::string> player_lines(const std::vector<std::string>& lines) {
    std::vector<std::string> kept;
    bool skipping = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string_view trimmed = text::strip(lines[i]);
        if (trimmed == volume_overrides::MENU_BLOCK_START) {
            // A start marker left without its end (edited by hand) skips nothing: the lines after it
            // may be the player's, and the sliders' own rules among them go anyway.
            skipping = block_closes(lines, i);
            continue;
        }
        if (trimmed == volume_overrides::MENU_BLOCK_END) {
            skipping = false;
            continue;
        }
        if (skipping) continue;
        if (const auto rule = volume_overrides::detail::parse_line(lines[i]);
            rule && managed_patterns().count(rule->match))
            continue;
        kept.push_back(lines[i]);
    }
    while (!kept.empty() && kept.back().empty()) kept.pop_back();
    return kept;
}

std::string managed_block() {
    // Files this program writes end their lines with LF.
    std::string block = std::string(volume_overrides::MENU_BLOCK_START) + "\n";
    for (int i = 0; i < count(); ++i) {
        const int value = values_[static_cast<std::size_t>(i)];
        if (row(i).kind != Kind::Slider || value == VOL_DEFAULT) continue;
        for (const std::string& fragment : row(i).fragments) block += fragment + " = " + std::to_string(value) + "\n";
    }
    block += std::string(volume_overrides::MENU_BLOCK_END) + "\n";
    return block;
}

void save_failed(const std::string& reason) {
    console::linef("[Volumes] save failed: %s", reason.c_str());
}

// Rewrites the block at the end of the file and reloads the rules, so the change is heard at once.
void save_values() {
    const std::string file = path();
    auto lines = read_lines();
    if (!lines) {
        // A file that is there but cannot be read is left alone: writing the block alone over it would
        // lose the player's lines.
        std::error_code ec;
        if (std::filesystem::exists(file, ec)) {
            save_failed("could not read " + text::repr(file));
            return;
        }
        lines.emplace();
    }
    std::string body;
    for (const std::string& line : player_lines(*lines)) body += line + "\n";
    body += managed_block();
    // Written off the main thread; the rules are the file's once it is written, so the change is heard.
    volume_overrides::save_file(body, file);
}

std::string row_line(int i) {
    const VolumeRow& r = row(i);
    if (r.kind == Kind::Header) return i18n::t("volumes.section_header", "{section}.", {{"section", std::string(r.label)}});
    return i18n::t("volumes.slider_value", "{label}, {pct} percent.",
                   {{"label", std::string(r.label)}, {"pct", static_cast<long long>(values_[static_cast<std::size_t>(i)])}});
}

void move_to(int i) {
    cursor_ = i;
    menu_draw::play_cue(Cue::Select);
    menu_draw::say_row(row_line(i));
}

}  // namespace

bool is_active() { return open_; }

void open_menu(const std::optional<std::string>& return_to) {
    open_ = true;
    return_to_ = return_to;
    load_values();
    cursor_ = FIRST_SLIDER;
    menu_draw::play_cue(Cue::Menu);
    menu_draw::say_opening(
        i18n::t("volumes.intro", "Volumes. Up and down to browse, left and right to adjust, Escape to close."));
    menu_draw::say_queued(row_line(cursor_));
}

void close_menu() {
    if (!open_) return;
    open_ = false;
    menu_draw::finish_closing(return_to_, i18n::t("volumes.closed", "Closed."));
}

void handle_keydown(const menu_draw::KeyPress& press) {
    if (!open_) return;
    const SDL_Keycode k = press.key;
    if (k == SDLK_ESCAPE) {
        close_menu();
        return;
    }
    if (k == SDLK_UP || k == SDLK_DOWN) {
        move_to(menu_draw::wrap_index(cursor_, k == SDLK_UP ? -1 : 1, count()));
        return;
    }
    if (menu_draw::is_first_letter_key(press)) {
        std::vector<std::string> lines;
        for (int i = 0; i < count(); ++i) lines.push_back(row_line(i));
        const int to = menu_draw::first_letter_index(lines, cursor_, press.unicode);
        if (to != cursor_) move_to(to);
        return;
    }
    if (row(cursor_).kind == Kind::Header) return;
    int& value = values_[static_cast<std::size_t>(cursor_)];
    if (k == SDLK_LEFT || k == SDLK_RIGHT) {
        value = clamp_step(value + (k == SDLK_LEFT ? -VOL_STEP : VOL_STEP));
        save_values();
        menu_draw::say_row(i18n::t("volumes.adjusted", "{pct} percent.", {{"pct", static_cast<long long>(value)}}));
    } else if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
        value = VOL_DEFAULT;
        save_values();
        menu_draw::say_row(i18n::t("volumes.reset", "Reset to 100 percent."));
    }
}

void draw(SDL_Surface* screen) {
    if (!open_ || !screen) return;
    // The face is opened once for the run; without it nothing is drawn.
    static TTF_Font* font = menu_draw::open_face(ROW_POINTS);
    if (!font) return;
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, BACKGROUND.r, BACKGROUND.g, BACKGROUND.b));
    // The 31 rows need 764 pixels at their spacing, more than the game window's height: the drawn rows
    // follow the cursor, keeping it in the middle.
    const menu_draw::Window w = menu_draw::visible_window(cursor_, count(), FIRST_ROW_Y, screen->h, ROW_H);
    for (int i = w.start; i < w.end; ++i) {
        const VolumeRow& r = row(i);
        const int y = FIRST_ROW_Y + (i - w.start) * ROW_H;
        if (r.kind == Kind::Header) {
            menu_draw::draw_text(screen, font, std::string("-- ") + r.label + " --", ROW_X, y, HEADER_COLOUR);
        } else {
            const std::string line =
                std::string("   ") + r.label + ": " + std::to_string(values_[static_cast<std::size_t>(i)]) + "%";
            menu_draw::draw_text(screen, font, line, ROW_X, y, i == cursor_ ? SELECTED_COLOUR : PLAIN_COLOUR);
        }
    }
}

namespace detail {
int cursor() { return cursor_; }
int row_count() { return count(); }
void reset() {
    open_ = false;
    cursor_ = FIRST_SLIDER;
    return_to_.reset();
    values_.fill(VOL_DEFAULT);
}
}  // namespace detail

const Api& api() {
    static const Api table{.open_menu = open_menu,
                           .is_active = is_active, .handle_keydown = handle_keydown, .draw = draw};
    return table;
}

}  // namespace volumes_menu
