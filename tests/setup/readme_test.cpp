// What the player reads before and as play begins: the README's table of the default keys (made from
// the bindings table), the banner's key lines, and the README's word on what this build does not do.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "game_local.h"
#include "support/harness.h"
#include "systems/keyconfig.h"

namespace {

std::string readme() { return tbtest::read_file(tbtest::source_dir() / "README.md"); }

// The README's key table as the bindings table makes it: every action with a default key, mouse button
// or controller input, in the order of the bindings file, with the names the controls menu speaks.
std::string key_table() {
    std::map<std::string_view, std::string> pad;
    for (const keyconfig::PadDefault& d : keyconfig::PAD_DEFAULTS) {
        std::string& names = pad[d.action];
        names += (names.empty() ? "`" : ", `") + std::string(d.name) + "`";
    }
    std::string out = "| Action | Key or mouse | Controller |\n|---|---|---|\n";
    for (const keyconfig::Action& a : keyconfig::ACTIONS) {
        const std::string token = keyconfig::default_token_for(a.id);
        const auto on_pad = pad.find(a.id);
        if (token.empty() && on_pad == pad.end()) continue;
        out += "| " + a.label.substr(0, a.label.size() - 1) + " | ";
        out += token.empty() ? "" : "`" + keyconfig::token_display(token) + "`";
        out += " | " + (on_pad == pad.end() ? std::string() : on_pad->second) + " |\n";
    }
    return out;
}

constexpr std::string_view TABLE_BEGIN = "<!-- default keys: begin -->\n";
constexpr std::string_view TABLE_END = "<!-- default keys: end -->\n";

TEST(Readme, TheKeyTableIsTheBindingsTable) {
    const std::string text = readme();
    ASSERT_FALSE(text.empty()) << "README.md cannot be read";
    const std::size_t begin = text.find(TABLE_BEGIN);
    const std::size_t end = text.find(TABLE_END);
    ASSERT_NE(begin, std::string::npos) << "README.md has no line " << TABLE_BEGIN;
    ASSERT_NE(end, std::string::npos) << "README.md has no line " << TABLE_END;
    ASSERT_LT(begin, end);
    const std::size_t from = begin + TABLE_BEGIN.size();
    EXPECT_EQ(text.substr(from, end - from), key_table())
        << "README.md's key table differs from the bindings table; put this between its markers:\n"
        << key_table();
}

// Each item of the banner's key lines ("keys=what they do") and the default bindings it names, as the
// bindings file writes them ("A+" is Shift+A, "A-" Ctrl+A). Escape and the click are fixed keys, not
// bindings: no default binding may take them.
struct BannerItem {
    std::string_view item;
    std::vector<std::pair<std::string_view, std::string_view>> bindings;
};

const std::vector<BannerItem>& banner_items() {
    static const std::vector<BannerItem> items = {
        {"RMB=fwd", {{"move_forward", "MOUSE2"}}},
        {"S=back", {{"move_back", "S"}}},
        {"A/D=strafe", {{"step_left", "A"}, {"step_right", "D"}}},
        {"Shift+A/D=+-45", {{"turn_left_45", "A+"}, {"turn_right_45", "D+"}}},
        {"Shift+S=180", {{"turn_180", "S+"}}},
        {"Ctrl+A/D=+-90", {{"turn_left_90", "A-"}, {"turn_right_90", "D-"}}},
        {"Shift+W=walk/run", {{"toggle_speed", "W+"}}},
        {"Space=radar mute", {{"radar_mute", "SPACE"}}},
        {"L=walk lock", {{"walk_lock", "L"}}},
        {"F1/2/3=sneak/walk/run", {{"speed_sneak", "F1"}, {"speed_walk", "F2"}, {"speed_run", "F3"}}},
        {"Arrow keys=wall radar (Shift=long)",
         {{"radar_fwd", "UP"}, {"radar_right", "RIGHT"}, {"radar_back", "DOWN"}, {"radar_left", "LEFT"},
          {"radar_fwd_long", "UP+"}, {"radar_right_long", "RIGHT+"}, {"radar_back_long", "DOWN+"},
          {"radar_left_long", "LEFT+"}}},
        {"E/Q=ring radar", {{"ring_radar", "E"}, {"ring_radar_q", "Q"}}},
        {"Shift+E=long ring", {{"long_radar", "E+"}}},
        {"V=zone", {{"announce_zone", "V"}}},
        {"W=navigation", {{"announce_nav", "W"}}},
        {"Z=ammo", {{"announce_weapon", "Z"}}},
        {"X=health", {{"announce_health", "X"}}},
        {"N/Shift+N=zombies ahead/behind", {{"zombies_ahead", "N"}, {"zombies_behind", "N+"}}},
        {"[/]=message history", {{"msg_prev", "["}, {"msg_next", "]"}}},
        {"Click=capture mouse", {}},
        {"Esc=settings menu", {}},
        {"LMB=fire (hold=auto)", {{"fire", "MOUSE1"}}},
        {"R=reload", {{"reload", "R"}}},
        {"I=inventory", {{"inventory", "I"}}},
        {"Tab=cycle screen reader", {{"screen_reader", "TAB"}}},
        {"1-9/0/-/`=weapon class (press again to cycle)",
         {{"cls_melee", "1"}, {"cls_pistol", "2"}, {"cls_shotgun", "3"}, {"cls_sport_rifle", "4"}, {"cls_smg", "5"},
          {"cls_assault_rifle", "6"}, {"cls_archery", "7"}, {"cls_combustion", "8"}, {"cls_sniper_rifle", "9"},
          {"cls_machine_gun", "0"}, {"cls_explosive", "-"}, {"cls_field_kit", "~"}}},
    };
    return items;
}

// The banner's items: each line after its 9-character lead ("Keys   : " or blanks), split at double blanks.
std::vector<std::string> banner_key_items() {
    std::vector<std::string> items;
    for (const std::string_view line : KEY_SUMMARY) {
        std::string_view rest = line.substr(9);
        while (!rest.empty()) {
            const std::size_t gap = rest.find("  ");
            items.emplace_back(rest.substr(0, gap));
            if (gap == std::string_view::npos) break;
            rest = rest.substr(gap + 2);
        }
    }
    return items;
}

TEST(Banner, EveryKeyItNamesDoesWhatTheDefaultBindingsDo) {
    std::vector<std::string> known;
    for (const BannerItem& b : banner_items()) known.emplace_back(b.item);
    EXPECT_EQ(banner_key_items(), known) << "every item of the banner's key lines is checked here";

    for (const BannerItem& b : banner_items())
        for (const auto& [action, token] : b.bindings) {
            ASSERT_NE(keyconfig::find_action(action), nullptr) << action;
            EXPECT_EQ(keyconfig::default_token_for(action), token) << b.item << ": " << action;
        }
    // The fixed keys are no binding's default.
    for (const keyconfig::Action& a : keyconfig::ACTIONS)
        EXPECT_NE(keyconfig::default_token_for(a.id), "ESC") << a.id << " would take Escape from the settings menu";
}

TEST(Readme, SaysWhatThisBuildDoesNotDo) {
    const std::string text = readme();
    const std::size_t at = text.find("\n## What the program does not do here\n");
    ASSERT_NE(at, std::string::npos) << "README.md has no section on what the program does not do here";
    const std::size_t next = text.find("\n## ", at + 1);
    const std::string section = text.substr(at, next == std::string::npos ? std::string::npos : next - at);
    // The speech modes without their screen reader, and the chat entry without its native window.
    for (const char* says : {"NVDA", "JAWS", "speech-dispatcher", "Windows chat entry", "Tk"})
        EXPECT_NE(section.find(says), std::string::npos) << "the section names " << says << ":\n" << section;
}

}  // namespace
