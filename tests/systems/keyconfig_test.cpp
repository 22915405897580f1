/*
 * Exercises key bindings from their text form to the action an input triggers: the registry of
 * actions, the grammar of a value, loading and healing the ini file, resolving keys, mouse and
 * controller, and the calls the binding editor uses. Most tests write a file, call
 * keyconfig::load, and then look both at the bindings in force and at the bytes left on disk. The
 * expected bytes are derived from one stored default file by small line edits. The bindings are
 * shared by the whole process, so a test has to load before it resolves anything. Saving happens
 * on another thread, so pending writes are flushed before a test replaces the file or its folder
 * goes away.
 */
#include "systems/keyconfig.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "support/harness.h"
#include "support/saved_files.h"
#include "systems/file_writer.h"
#include "utils/text.h"

namespace {

using keyconfig::Target;
using keyconfig::TargetKind;
using tbtest::TempDir;

// The exact bytes a first start writes.
std::string golden() { return tbtest::read_file(tbtest::source_dir() / "tests/systems/keyconfig_default.ini"); }

std::vector<std::string> golden_lines() { return text::split_lines(golden()); }

// Ends every line with a line feed, the last one included, so that split lines can be edited and
// compared byte for byte with a saved file.
std::string join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

// The default file with `edit` applied to its lines.
template <class F>
std::string edited_golden(F edit) {
    auto lines = golden_lines();
    edit(lines);
    return join(lines);
}

// Removes only the first match. ASSERT_NE leaves just this helper, not the test that called it: a
// missing line is recorded as a failure and the caller goes on with the list unchanged. ASSERT
// macros also require a function that returns void.
void erase_line(std::vector<std::string>& lines, const std::string& line) {
    auto it = std::find(lines.begin(), lines.end(), line);
    ASSERT_NE(it, lines.end()) << line;
    lines.erase(it);
}

void replace_line(std::vector<std::string>& lines, const std::string& from, const std::string& to) {
    auto it = std::find(lines.begin(), lines.end(), from);
    ASSERT_NE(it, lines.end()) << from;
    *it = to;
}

// Raw SDL modifier state for a registry modifier.
int sdl_mod(int mod) {
    // Answers with the left-hand key of each pair, so a comparison with this result works only for
    // input that also used the left-hand masks. No modifier maps to KMOD_NONE.
    switch (mod) {
        case keyconfig::MOD_SHIFT: return KMOD_LSHIFT;
        case keyconfig::MOD_CTRL: return KMOD_LCTRL;
        case keyconfig::MOD_ALT: return KMOD_LALT;
        default: return KMOD_NONE;
    }
}

std::string opt(const std::optional<std::string_view>& v) { return v ? std::string(*v) : "<none>"; }
std::string opt(const std::optional<std::string>& v) { return v ? *v : "<none>"; }

class KeyconfigFile : public ::testing::Test {
protected:
    // The file is written by the writer's thread: nothing of an earlier save lands after the test
    // writes the file itself, or after its folder is gone.
    void TearDown() override { file_writer::flush_all(); }

    TempDir dir_;
    // Built from dir_, so it has to stay declared after it: members are initialised in the order
    // of their declaration.
    std::string path_ = (dir_.path() / "keyconfig.ini").string();

    // The flush comes first because an earlier load may still have a rewrite queued, which would
    // otherwise land on top of these bytes. The load itself may queue another rewrite when the
    // text lacks default bindings.
    void load_text(const std::string& bytes) {
        file_writer::flush_all();
        dir_.write("keyconfig.ini", bytes);
        keyconfig::load(path_);
    }
    std::string file() const { return tbtest::read_saved(path_); }
};

// ---- Registry ----

TEST(KeyconfigRegistry, HoldsEveryActionOnceWithTheDerivedSets) {
    // The counts 140 and 17 return in later tests as the number of bindings of a complete file, so
    // a new action or controller default means changing them there as well.
    ASSERT_EQ(keyconfig::ACTIONS.size(), 140u);
    std::set<std::string> ids, labels;
    for (const auto& a : keyconfig::ACTIONS) {
        EXPECT_TRUE(ids.insert(a.id).second) << a.id;
        // Labels are compared in lower case because the file matches them without regard to case;
        // two labels that differ only in case would name the same line.
        EXPECT_TRUE(labels.insert(text::lower(a.label)).second) << a.label;
        EXPECT_EQ(a.label.back(), ':') << a.label;
    }
    // These fixed positions pin the order of the registry. An action inserted before them shifts
    // the indices even if nothing else is wrong.
    EXPECT_EQ(keyconfig::ACTIONS[102].id, "cls_field_kit");
    EXPECT_EQ(keyconfig::ACTIONS[102].label, "Equip Field kit:");
    EXPECT_EQ(keyconfig::ACTIONS[112].id, "cls_machine_gun");
    EXPECT_EQ(keyconfig::ACTIONS[112].label, "Equip Machine gun class:");
    EXPECT_EQ(keyconfig::ACTIONS[114].id, "beacon_base_1");
    EXPECT_EQ(keyconfig::ACTIONS[139].label, "Beacon 13:");
    EXPECT_EQ(keyconfig::GLOBAL_IDS, (std::set<std::string>{"screen_reader", "music_up", "music_down"}));
    // Only these actions are reported when a key or button is released. Step left is among them
    // and the turns are not, which decides the release results checked further down.
    EXPECT_EQ(keyconfig::HOLD_IDS,
              (std::set<std::string>{"fire", "bayonet", "move_forward", "move_back", "step_left", "step_right",
                                     "rotate_rate_left", "rotate_rate_right", "voice_talk", "sim_shift"}));
    EXPECT_EQ(keyconfig::SIM_IDS.size(), 7u);
    EXPECT_EQ(keyconfig::PAD_DEFAULTS.size(), 17u);
}

TEST(KeyconfigRegistry, NoTwoDefaultsShareAnInput) {
    std::set<std::tuple<bool, int, int>> keys;  // (mouse, code, modifiers)
    for (const auto& a : keyconfig::ACTIONS) {
        // Actions without a default are skipped, since several of them may be unassigned. The rest
        // are compared in canonical form so that two spellings of one input, such as "*" and "#*",
        // would still collide. The mouse flag keeps a button number apart from an equal key code.
        const std::string token = keyconfig::default_token_for(a.id);
        if (token.empty()) continue;
        auto c = keyconfig::binding_canonical(token);
        ASSERT_TRUE(c) << a.id << " " << token;
        EXPECT_TRUE(keys.insert({c->target.kind == TargetKind::mouse, c->target.code, c->mod}).second)
            << a.id << " " << token;
    }
}

// ---- Grammar ----

struct ValueCase {
    const char* value;
    // Empty when the value must be refused; the modifier is then not compared.
    std::optional<Target> target;
    int mod;
};

// A final "+", "-" or "=" is a modifier (Shift, Ctrl, Alt) only when a key stands before it. So
// "-" is the minus key and "--" is minus with Ctrl, while "#+" is the plus of the keypad, not a
// shifted "#". Single letters may have either case, but named keys must be written in capitals.
TEST(KeyconfigGrammar, ParsesValues) {
    // Mouse names and SDL numbers differ: MOUSE2 is SDL button 3, the right one, and MOUSE3 is SDL
    // button 2, the middle one. Controller names ignore case and inner blanks. A pair is stored in
    // one fixed order, so "[X][A]" gives A then X, and a repeated button counts once. Three
    // different buttons, a stick with a button, or a controller value with a modifier are refused.
    const ValueCase cases[] = {
        {"a", Target{TargetKind::key, SDLK_a}, 0},
        {"A", Target{TargetKind::key, SDLK_a}, 0},
        {"7", Target{TargetKind::key, SDLK_7}, 0},
        {"A+", Target{TargetKind::key, SDLK_a}, keyconfig::MOD_SHIFT},
        {"ENTER", Target{TargetKind::key, SDLK_RETURN}, 0},
        {"enter", std::nullopt, 0},
        {"f1", std::nullopt, 0},
        {"F12=", Target{TargetKind::key, SDLK_F12}, keyconfig::MOD_ALT},
        {"-", Target{TargetKind::key, SDLK_MINUS}, 0},
        {"+", Target{TargetKind::key, SDLK_EQUALS}, 0},
        {"--", Target{TargetKind::key, SDLK_MINUS}, keyconfig::MOD_CTRL},
        {"++", Target{TargetKind::key, SDLK_EQUALS}, keyconfig::MOD_SHIFT},
        {"+=", Target{TargetKind::key, SDLK_EQUALS}, keyconfig::MOD_ALT},
        {"=", std::nullopt, 0},
        {"#+", Target{TargetKind::key, SDLK_KP_PLUS}, 0},
        {"#+-", Target{TargetKind::key, SDLK_KP_PLUS}, keyconfig::MOD_CTRL},
        {"*", Target{TargetKind::key, SDLK_KP_MULTIPLY}, 0},
        {"#*", Target{TargetKind::key, SDLK_KP_MULTIPLY}, 0},
        {"#0", Target{TargetKind::key, SDLK_KP_0}, 0},
        {"~+", Target{TargetKind::key, SDLK_BACKQUOTE}, keyconfig::MOD_SHIFT},
        {"\\", Target{TargetKind::key, SDLK_BACKSLASH}, 0},
        {"[", Target{TargetKind::key, SDLK_LEFTBRACKET}, 0},
        {"]+", Target{TargetKind::key, SDLK_RIGHTBRACKET}, keyconfig::MOD_SHIFT},
        {"SHIFT", Target{TargetKind::key, SDLK_LSHIFT}, 0},
        {"MOUSE1", Target{TargetKind::mouse, 1}, 0},
        {"MOUSE2", Target{TargetKind::mouse, 3}, 0},
        {"MOUSE3", Target{TargetKind::mouse, 2}, 0},
        {"mouse1", std::nullopt, 0},
        {"MOUSE1+", Target{TargetKind::mouse, 1}, keyconfig::MOD_SHIFT},
        {"MWHEELDOWN-", Target{TargetKind::mouse, keyconfig::MWHEEL_DOWN}, keyconfig::MOD_CTRL},
        {"[A]", Target{TargetKind::pad_buttons, SDL_CONTROLLER_BUTTON_A}, 0},
        {"[A][A]", Target{TargetKind::pad_buttons, SDL_CONTROLLER_BUTTON_A}, 0},
        {"[X][A]", Target{TargetKind::pad_buttons, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_X}, 0},
        {"[A] and [X]", Target{TargetKind::pad_buttons, SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_X}, 0},
        {"[A][B][X]", std::nullopt, 0},
        {"[lt]", Target{TargetKind::pad_buttons, keyconfig::PAD_TRIGGER_LEFT}, 0},
        {"[ r t ]", Target{TargetKind::pad_buttons, keyconfig::PAD_TRIGGER_RIGHT}, 0},
        {"[LX]", Target{TargetKind::pad_axis, SDL_CONTROLLER_AXIS_LEFTX}, 0},
        {"[ry]", Target{TargetKind::pad_axis, SDL_CONTROLLER_AXIS_RIGHTY}, 0},
        {"[LX][A]", std::nullopt, 0},
        {"[A]+", std::nullopt, 0},
        {"[Z]", std::nullopt, 0},
        {"[]", std::nullopt, 0},
        {"", std::nullopt, 0},
        {"A +", std::nullopt, 0},
        {"ESC", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto got = keyconfig::parse_value(c.value);
        // Stops the test on a mismatch, because the lines below read both optionals.
        ASSERT_EQ(got.has_value(), c.target.has_value()) << "value '" << c.value << "'";
        if (!got) continue;
        EXPECT_EQ(got->first, *c.target) << "value '" << c.value << "' code " << got->first.code;
        EXPECT_EQ(got->second, c.mod) << "value '" << c.value << "'";
    }
}

// ---- The file ----

TEST_F(KeyconfigFile, FirstStartWritesTheDefaultFileAndEveryDefaultResolves) {
    // No file exists yet, so this load both creates it and puts the defaults in force.
    keyconfig::load(path_);
    EXPECT_EQ(file(), golden());

    // Every key and mouse binding of the default file resolves to its action, with its modifier.
    int checked = 0;
    for (const auto& a : keyconfig::ACTIONS) {
        const std::string token = keyconfig::default_token_for(a.id);
        if (token.empty()) continue;
        const auto parsed = keyconfig::parse_value(token);
        ASSERT_TRUE(parsed) << token;
        const int mods = sdl_mod(parsed->second);
        // Keys and mouse buttons have separate lookups because their codes overlap. Default tokens
        // that are not keys are taken to be mouse input here; the controller defaults live in
        // their own table and are checked below.
        const auto got = parsed->first.kind == TargetKind::key ? keyconfig::resolve(parsed->first.code, mods)
                                                               : keyconfig::resolve_mouse(parsed->first.code, mods);
        EXPECT_EQ(opt(got), a.id) << token;
        ++checked;
    }
    // Guards the loop above: if the registry returned only blank tokens, every pass would be
    // skipped and nothing would have been tested.
    EXPECT_GT(checked, 0);
    // Every controller button and stick of the default file.
    for (const auto& pd : keyconfig::PAD_DEFAULTS) {
        const auto parsed = keyconfig::parse_value("[" + std::string(pd.name) + "]");
        ASSERT_TRUE(parsed);
        // The two kinds are asked in opposite directions. A stick is looked up by its action and
        // gives the axis code, while buttons are given as the pressed set and yield the actions.
        if (parsed->first.kind == TargetKind::pad_axis) {
            EXPECT_EQ(keyconfig::pad_axis(pd.action), parsed->first.code) << pd.name;
        } else {
            EXPECT_EQ(keyconfig::pad_active_actions({parsed->first.code}), std::set<std::string_view>{pd.action})
                << pd.name;
        }
    }
    EXPECT_TRUE(keyconfig::conflicts().empty());

    // Loading the fresh file again changes nothing.
    keyconfig::load(path_);
    EXPECT_EQ(file(), golden());
    // An unassigned action still counts as a binding with an empty target, hence 140 for the
    // keyboard and mouse lines and 17 for the controller.
    EXPECT_EQ(keyconfig::bindings().size(), 140u + 17u);
}

TEST_F(KeyconfigFile, WheelStepsAndFurtherMouseButtonsResolve) {
    // A further line for an action adds a binding. The wheel is handled as a mouse button with its
    // own code, so it takes modifiers: Ctrl with the wheel down places a beacon, and the same step
    // without Ctrl finds nothing.
    load_text(edited_golden([](auto& lines) {
        lines.push_back("Toggle rumble:MWHEELUP");
        lines.push_back("Place beacon:MWHEELDOWN-");
        lines.push_back("Open mute menu:MOUSE5");
    }));
    EXPECT_EQ(opt(keyconfig::resolve_mouse(keyconfig::MWHEEL_UP, KMOD_NONE)), "toggle_rumble");
    EXPECT_EQ(opt(keyconfig::resolve_mouse(keyconfig::MWHEEL_DOWN, KMOD_RCTRL)), "place_beacon");
    EXPECT_EQ(opt(keyconfig::resolve_mouse(keyconfig::MWHEEL_DOWN, KMOD_NONE)), "<none>");
    EXPECT_EQ(opt(keyconfig::resolve_mouse(SDL_BUTTON_X2, KMOD_NONE)), "open_mutes_menu");
}

TEST_F(KeyconfigFile, HealsAdditivelyKeepingThePlayersLines) {
    // The player removed "Toggle rumble:", moved RT from fire to reload, removed the fire-mode pad line
    // (Y is still free), wrote comments (two of them with the header's phrases in them), and has lines
    // of another version, one of them twice.
    const std::string input = edited_golden([](auto& lines) {
        // Three removals with different outcomes. The rumble line returns blank, as its default
        // is. The RT line stays away because RT now belongs to reload. The Y line returns because
        // nobody else took Y.
        erase_line(lines, "Toggle rumble:");
        erase_line(lines, "Fire weapon:[RT]");
        erase_line(lines, "Toggle fire mode:[Y]");
        // Index 5 is the first line below the header, which is four lines of comment and one
        // blank.
        lines.insert(lines.begin() + 5, "// pistols");
        lines.insert(lines.begin() + 6, "// my key bindings for pistols");
        lines.insert(lines.begin() + 7, "Beacon 14:K");
        lines.insert(lines.begin() + 8, "  reload :[RT]  ");
        lines.insert(lines.begin() + 9, "// Mouse buttons swapped for my trackball");
        lines.push_back("Beacon 14:K");
        lines.push_back("  Another old command: 5");
        // These blank lines at the end are not kept as such; the healed file has a single blank
        // before the first added marker.
        lines.push_back("");
        lines.push_back("");
    });
    load_text(input);

    auto expected = golden_lines();
    erase_line(expected, "Toggle rumble:");
    erase_line(expected, "Fire weapon:[RT]");
    erase_line(expected, "Toggle fire mode:[Y]");
    // The controller block's marker goes; its lines stay where they are.
    erase_line(expected, "// --- Controller defaults (added automatically; edit/remove freely) ---");
    // The inserts now fill indices 5 to 8, one fewer than in the input, because the "Beacon 14:K"
    // line that stood among them has moved to the end.
    expected.insert(expected.begin() + 5, "// pistols");
    expected.insert(expected.begin() + 6, "// my key bindings for pistols");
    expected.insert(expected.begin() + 7, "  reload :[RT]  ");
    expected.insert(expected.begin() + 8, "// Mouse buttons swapped for my trackball");
    // The other version's lines move to the end, each as the player wrote it, in the file's order.
    for (const char* l : {"", "// --- Added automatically (new features) ---", "Toggle rumble:", "",
                          "// --- Controller defaults (added automatically; edit/remove freely) ---",
                          "Toggle fire mode:[Y]", "", "// --- Unrecognized commands (ignored; from another version) ---",
                          "Beacon 14:K", "Beacon 14:K", "  Another old command: 5"})
        expected.push_back(l);
    EXPECT_EQ(file(), join(expected));

    // RT went to reload, so fire has no controller binding; Y came back to fire_mode.
    EXPECT_EQ(keyconfig::pad_active_actions({keyconfig::PAD_TRIGGER_RIGHT}), std::set<std::string_view>{"reload"});
    EXPECT_EQ(keyconfig::pad_active_actions({SDL_CONTROLLER_BUTTON_X}), std::set<std::string_view>{"reload"});
    EXPECT_EQ(keyconfig::pad_active_actions({SDL_CONTROLLER_BUTTON_Y}), std::set<std::string_view>{"fire_mode"});
    // K still has its default action: an unrecognised line is carried along as text and does not
    // bind or block its key.
    EXPECT_EQ(opt(keyconfig::resolve(SDLK_k, KMOD_NONE)), "track_next");

    // The healed file is stable: loading it again rewrites nothing.
    const std::string healed = file();
    // A second load must find nothing to add. If healing did not settle after one pass, the file
    // would grow or change at every start.
    keyconfig::load(path_);
    EXPECT_EQ(file(), healed);
}

TEST_F(KeyconfigFile, AFileWithoutBindingsGetsEveryDefaultUnderTheAddedMarker) {
    // No blank line between the header's own blank line and the first marker.
    auto expected = golden_lines();
    // The controller marker inside the default file stays in this result, because here the
    // controller lines are newly added as well.
    expected.insert(expected.begin() + 5, "// --- Added automatically (new features) ---");
    const std::string base = join(expected);
    const std::string unknown = "\n// --- Unrecognized commands (ignored; from another version) ---\nBeacon 14:K\n";
    // Blank input, an unknown line alone, and an unknown line under an old marker all lead to the
    // same base. The old marker is dropped instead of being repeated, and the unknown line goes to
    // its own block at the end.
    const std::pair<std::string, std::string> cases[] = {
        {"", base},
        {"\n\n   \n", base},
        {"Beacon 14:K\n", base + unknown},
        {"// --- Added automatically (new features) ---\nBeacon 14:K\n", base + unknown},
    };
    for (const auto& [input, output] : cases) {
        load_text(input);
        EXPECT_EQ(file(), output) << text::repr(input);
    }
}

TEST_F(KeyconfigFile, UnrecognisedLinesAloneCauseNoRewrite) {
    // Nothing is missing from this file, so it stays byte for byte as it is. Unknown lines are
    // moved to the end only as part of a rewrite that has another cause.
    const std::string input = golden() + "Beacon 14:K\n";
    load_text(input);
    EXPECT_EQ(file(), input);
}

TEST_F(KeyconfigFile, ExplicitlyUnassignedStaysUnboundButGetsTheControllerDefault) {
    // A label with nothing after the colon counts as present, so the keyboard default is not added
    // again. The controller default is judged separately: no controller line for fire is left and
    // RT is free, so it is restored.
    load_text(edited_golden([](auto& lines) {
        replace_line(lines, "Fire weapon:MOUSE1", "Fire weapon:");
        erase_line(lines, "Fire weapon:[RT]");
    }));
    EXPECT_EQ(opt(keyconfig::resolve_mouse(SDL_BUTTON_LEFT, KMOD_NONE)), "<none>");
    // Bayonet uses the same mouse button with Shift and must not be affected by fire losing the
    // plain click.
    EXPECT_EQ(opt(keyconfig::resolve_mouse(SDL_BUTTON_LEFT, KMOD_SHIFT)), "bayonet");
    EXPECT_EQ(keyconfig::pad_active_actions({keyconfig::PAD_TRIGGER_RIGHT}), std::set<std::string_view>{"fire"});
    const auto lines = text::split_lines(file());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Fire weapon:"), 1);
    EXPECT_EQ(lines.back(), "Fire weapon:[RT]");
    // Loading again keeps it that way.
    const std::string healed = file();
    keyconfig::load(path_);
    EXPECT_EQ(file(), healed);
    EXPECT_EQ(opt(keyconfig::resolve_mouse(SDL_BUTTON_LEFT, KMOD_NONE)), "<none>");
}

// The header is the program's: a second copy of it, or an earlier version's at the top, is rewritten.
// A comment of the player's below it stays, even one that uses the header's words.
TEST_F(KeyconfigFile, TheHeaderIsRewrittenAndThePlayersCommentsStay) {
    // Starts with the same words as a header line on purpose. A header check that looked only for
    // such a phrase would delete this comment.
    const std::string mine = "// Mouse buttons swapped for my trackball";
    const std::vector<std::string> earlier_header = {"// Tarrowby 2 key bindings - reorder freely",
                                                     "// Mouse buttons: MOUSE1-MOUSE9"};
    // Every rewrite also drops the controller block's marker (markers stand only above new lines).
    const auto healed = [](const std::function<void(std::vector<std::string>&)>& edit) {
        auto lines = golden_lines();
        erase_line(lines, "// --- Controller defaults (added automatically; edit/remove freely) ---");
        edit(lines);
        return join(lines);
    };
    // Replaces the four header lines by the two earlier ones, then applies the edit. Indices in
    // that edit therefore lie two lower than in the default file.
    const auto with_earlier_header = [&](const std::function<void(std::vector<std::string>&)>& edit) {
        auto lines = golden_lines();
        lines.erase(lines.begin(), lines.begin() + 4);
        lines.insert(lines.begin(), earlier_header.begin(), earlier_header.end());
        edit(lines);
        return join(lines);
    };
    const auto none = [](std::vector<std::string>&) {};
    // Index 20 here and index 18 under the earlier header are the same place between the bindings,
    // which lets one expected file serve both cases.
    const auto add_mine = [&](std::vector<std::string>& lines) { lines.insert(lines.begin() + 20, mine); };
    const struct Case {
        const char* what;
        std::string input;
        std::string output;
    } cases[] = {
        {"a second copy of the header",
         edited_golden([](auto& lines) { lines.insert(lines.begin() + 50, lines.begin(), lines.begin() + 4); }),
         healed(none)},
        {"an earlier version's header", with_earlier_header(none), healed(none)},
        {"the player's comment, nothing to heal", edited_golden(add_mine), edited_golden(add_mine)},
        {"the player's comment under an earlier header", with_earlier_header([&](auto& lines) {
             lines.insert(lines.begin() + 18, mine);
         }),
         healed(add_mine)},
    };
    for (const Case& c : cases) {
        load_text(c.input);
        EXPECT_EQ(file(), c.output) << c.what;
    }
}

TEST_F(KeyconfigFile, ReadsAnyLineEndAndReplacesInvalidBytes) {
    // CR LF and CR line ends, a comment holding a byte that is not UTF-8, and no header: the rewrite
    // puts the header first, writes LF line ends and keeps the comment with a replacement character.
    load_text("// caf\xE9\r\nReload:G\rFire weapon:MOUSE3\r\n");
    // A lone CR ends a line too. If it did not, "Reload:G" and the fire line would be read as one
    // value and neither key would resolve.
    EXPECT_EQ(opt(keyconfig::resolve(SDLK_g, KMOD_NONE)), "reload");
    EXPECT_EQ(opt(keyconfig::resolve_mouse(SDL_BUTTON_MIDDLE, KMOD_NONE)), "fire");
    const auto lines = text::split_lines(file());
    ASSERT_GT(lines.size(), 8u);
    EXPECT_EQ(lines[4], "");
    // The single byte E9 has become the three bytes EF BF BD, the UTF-8 form of U+FFFD.
    EXPECT_EQ(lines[5], "// caf\xEF\xBF\xBD");
    EXPECT_EQ(lines[6], "Reload:G");
    EXPECT_EQ(lines[7], "Fire weapon:MOUSE3");
    EXPECT_EQ(lines[8], "");
    EXPECT_EQ(lines[9], "// --- Added automatically (new features) ---");
    EXPECT_EQ(file().find('\r'), std::string::npos);
}

struct LabelCase {
    const char* line;
    const char* action;             // the action the line names, "" when none
    std::optional<Target> target;   // what it binds
};

TEST_F(KeyconfigFile, LabelsMatchTrimmedWithoutCaseWhileNamedTokensKeepCase) {
    // The label ends at the first colon, so "Fire weapon::" names fire with the value ":", which
    // is no key. The action is recognised and has no target. A line without a colon, or one behind
    // "//", names nothing.
    const LabelCase cases[] = {
        {"fire WEAPON :mouse1", "fire", std::nullopt},
        {"fire weapon:a", "fire", Target{TargetKind::key, SDLK_a}},
        {"   FIRE Weapon   :   MOUSE1   ", "fire", Target{TargetKind::mouse, 1}},
        {"reload:enter", "reload", std::nullopt},
        {"RELOAD:ENTER", "reload", Target{TargetKind::key, SDLK_RETURN}},
        {"next ONLINE message:[ lb ]", "chat_prev", Target{TargetKind::pad_buttons, SDL_CONTROLLER_BUTTON_LEFTSHOULDER}},
        {"Fire weapon", "", std::nullopt},
        {"// Fire weapon:MOUSE3", "", std::nullopt},
        {"Fire weapon::", "fire", std::nullopt},
    };
    for (const auto& c : cases) {
        load_text(std::string(c.line) + "\n");
        const auto& b = keyconfig::bindings();
        ASSERT_FALSE(b.empty());
        // An empty action string marks a line that must not count as a binding. The number of
        // bindings shows that it neither replaced a default nor added an entry.
        if (*c.action == 0) {
            // Not a binding line: every action got its default.
            EXPECT_EQ(b.size(), 140u + 17u) << c.line;
            continue;
        }
        // The line of the player stands first in the file, and the defaults that were added follow
        // it, so the binding under test is at the front.
        EXPECT_EQ(b.front().action, c.action) << c.line;
        EXPECT_EQ(b.front().target.has_value(), c.target.has_value()) << c.line;
        if (b.front().target && c.target) {
            EXPECT_EQ(*b.front().target, *c.target) << c.line;
        }
        // The line stays in the file as the player wrote it.
        const auto lines = text::split_lines(file());
        EXPECT_EQ(lines[5], c.line);
    }
}

TEST_F(KeyconfigFile, AFolderInThePlaceOfTheFileLeavesItAndUsesTheDefaults) {
    // With a folder at this path, the settings can be neither read nor written as a file. The load
    // has to leave the folder alone and still put a complete set of defaults in force.
    std::filesystem::create_directory(path_);
    keyconfig::load(path_);
    EXPECT_TRUE(std::filesystem::is_directory(path_));
    EXPECT_EQ(opt(keyconfig::resolve(SDLK_a, KMOD_NONE)), "step_left");
    EXPECT_EQ(keyconfig::bindings().size(), 140u + 17u);
}

TEST_F(KeyconfigFile, AFailedWriteIsReportedAndTheDefaultsStayInForce) {
    // The folder "missing" is never created, so opening the file for writing fails.
    const std::string path = (dir_.path() / "missing" / "keyconfig.ini").string();
    testing::internal::CaptureStdout();
    keyconfig::load(path);
    // Has to happen before the captured output is collected; otherwise the message could be
    // printed after the capture has ended.
    file_writer::flush_all();  // the writer's thread says it
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[keyconfig] could not write " + path + ": No such file or directory\n");
    EXPECT_EQ(opt(keyconfig::resolve(SDLK_TAB, KMOD_NONE)), "screen_reader");
}

// The file is rewritten to add the actions it lacks; on a full disk the player's file stays as it was.
TEST_F(KeyconfigFile, ARewriteThatFailsLeavesThePlayersFileWhole) {
    const std::string players = "Fire weapon:F\nMove forward:W\n";
    dir_.write("keyconfig.ini", players);
    // The two lines take 29 bytes, so the limit is 39, far below a file that names all 140
    // actions. The rewrite therefore starts and cannot finish.
    const int status = tbtest::run_with_file_size_limit(
        players.size() + 10, [](const std::string& path) {
            keyconfig::load(path);
            file_writer::flush_all();
        }, path_);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(file(), players) << "cut short, the next start would replace the bindings with the defaults";
    // The folder must hold nothing but the original file: a failed rewrite may not leave a partial
    // copy beside it.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"keyconfig.ini"});
    // With room on the disk the same file gains the missing actions and keeps the player's.
    keyconfig::load(path_);
    EXPECT_EQ(opt(keyconfig::resolve(SDLK_f, KMOD_NONE)), "fire");
    EXPECT_NE(file().find("Fire weapon:F\n"), std::string::npos) << file();
    EXPECT_GT(file().size(), players.size());
}

// ---- Resolution ----

struct KeyCase {
    // A key code in the first table and an SDL mouse button number in the second.
    int key;
    int mods;
    const char* action;
};

TEST_F(KeyconfigFile, ResolutionNeedsTheExactModifierMask) {
    keyconfig::load(path_);
    // Left and right modifiers count as the same, and Caps Lock, Num Lock, Scroll Lock, the GUI
    // key and Mode are ignored. What remains must match exactly: Shift and Ctrl together with A
    // find nothing, although A has an action for each of them alone. Enter on the keypad is
    // treated as the main Enter key.
    const KeyCase cases[] = {
        {SDLK_a, KMOD_NONE, "step_left"},
        {SDLK_a, KMOD_LSHIFT, "turn_left_45"},
        {SDLK_a, KMOD_RSHIFT, "turn_left_45"},
        {SDLK_a, KMOD_LCTRL, "turn_left_90"},
        {SDLK_a, KMOD_RCTRL, "turn_left_90"},
        {SDLK_a, KMOD_LSHIFT | KMOD_LCTRL, "<none>"},
        {SDLK_a, KMOD_LALT, "<none>"},
        {SDLK_a, KMOD_CAPS, "step_left"},
        {SDLK_a, KMOD_NUM, "step_left"},
        {SDLK_a, KMOD_CAPS | KMOD_NUM | KMOD_LSHIFT, "turn_left_45"},
        {SDLK_a, KMOD_LGUI | KMOD_MODE | KMOD_SCROLL, "step_left"},
        {SDLK_SLASH, KMOD_RALT, "radio_toggle"},
        {SDLK_RETURN, KMOD_NONE, "interact"},
        {SDLK_KP_ENTER, KMOD_NONE, "interact"},
        {SDLK_KP_ENTER, KMOD_NUM, "interact"},
        {SDLK_EQUALS, KMOD_LSHIFT, "beacon_10"},
        {SDLK_MINUS, KMOD_NONE, "cls_explosive"},
        {SDLK_BACKQUOTE, KMOD_LSHIFT, "beacon_base_1"},
        {SDLK_ESCAPE, KMOD_NONE, "<none>"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opt(keyconfig::resolve(c.key, c.mods)), c.action) << SDL_GetKeyName(c.key) << " mods " << c.mods;

    const KeyCase mouse[] = {
        {SDL_BUTTON_LEFT, KMOD_NONE, "fire"},
        {SDL_BUTTON_LEFT, KMOD_RSHIFT | KMOD_CAPS, "bayonet"},
        {SDL_BUTTON_LEFT, KMOD_LCTRL, "<none>"},
        {SDL_BUTTON_LEFT, KMOD_LSHIFT | KMOD_LCTRL, "<none>"},
        {SDL_BUTTON_RIGHT, KMOD_NONE, "move_forward"},
        {SDL_BUTTON_MIDDLE, KMOD_NONE, "<none>"},
    };
    for (const auto& c : mouse)
        EXPECT_EQ(opt(keyconfig::resolve_mouse(c.key, c.mods)), c.action) << "button " << c.key << " mods " << c.mods;

    using V = std::vector<std::string_view>;
    // A release is looked up without modifiers, since they may have been let go before the key. A
    // serves step left and two turns, but only step left is a held action. The left button returns
    // both fire and bayonet, so whichever of them was started can be ended.
    EXPECT_EQ(keyconfig::release_actions(SDLK_a), V{"step_left"});
    EXPECT_EQ(keyconfig::release_actions(SDLK_f), V{"voice_talk"});
    EXPECT_EQ(keyconfig::release_actions(SDLK_v), V{});
    EXPECT_EQ(keyconfig::mouse_release_actions(SDL_BUTTON_LEFT), (V{"fire", "bayonet"}));
    EXPECT_EQ(keyconfig::mouse_release_actions(SDL_BUTTON_MIDDLE), V{});
}

TEST_F(KeyconfigFile, ChordsConsumeTheirButtons) {
    // The two chords share LEFT, and DOWN and A also have actions of their own, which lets the
    // checks below see both overlap and suppression.
    load_text(golden() + "Side step left:[DOWN][LEFT]\nBurrow or unburrow:[LEFT][A]\n");
    const int down = SDL_CONTROLLER_BUTTON_DPAD_DOWN, left = SDL_CONTROLLER_BUTTON_DPAD_LEFT,
              a = SDL_CONTROLLER_BUTTON_A;
    using S = std::set<std::string_view>;
    // A complete chord uses up its buttons, so DOWN does not trigger its own action as well.
    // Alone, as in the next check, it does.
    EXPECT_EQ(keyconfig::pad_active_actions({down, left}), S{"step_left"});
    EXPECT_EQ(keyconfig::pad_active_actions({down}), S{"sim_down"});
    // Both chords are complete and both count, even though they share LEFT. The single actions of
    // DOWN and A stay silent.
    EXPECT_EQ(keyconfig::pad_active_actions({down, left, a}), (S{"step_left", "burrow"}));
    EXPECT_EQ(keyconfig::pad_active_actions({down, SDL_CONTROLLER_BUTTON_X}), (S{"sim_down", "reload"}));
    // The second argument names buttons to leave out. DOWN is still pressed, but only X produces
    // an action.
    EXPECT_EQ(keyconfig::pad_active_actions({down, SDL_CONTROLLER_BUTTON_X}, {down}), S{"reload"});
    EXPECT_EQ(keyconfig::pad_active_actions({}), S{});
    EXPECT_EQ(keyconfig::pad_chord_buttons(), (std::set<int>{down, left, a}));
    // True when some chord that contains the given button has all its buttons pressed. LEFT alone
    // completes nothing, and X belongs to no chord.
    EXPECT_TRUE(keyconfig::pad_chord_satisfied(left, {down, left}));
    EXPECT_FALSE(keyconfig::pad_chord_satisfied(left, {left}));
    EXPECT_FALSE(keyconfig::pad_chord_satisfied(SDL_CONTROLLER_BUTTON_X, {down, left}));
}

TEST_F(KeyconfigFile, ConflictSentencesKeyboardFirstThenMouseThenController) {
    load_text(edited_golden([](auto& lines) {
        // These two lines name the same pair in opposite order and must be seen as one input. They
        // stand at the top of the file, yet their sentence comes last, after those for single
        // buttons.
        lines.insert(lines.begin() + 5, "Burrow or unburrow:[A][B]");
        lines.insert(lines.begin() + 6, "Inventory menu:[B][A]");
        replace_line(lines, "Reload:R", "Reload:G");
        lines.push_back("Announce ammo:MOUSE1");
        lines.push_back("Announce health:[A]");
        lines.push_back("Announce kills:G");
        lines.push_back("Reload:G");
        lines.push_back("Beacon helper:R");
        lines.push_back("Beacon helper:[X]");
    }));
    // G is used by three actions and gives one sentence, not one for each pair, and the second
    // "Reload:G" does not add the name again. Names follow the order of the file, so the default
    // fire mode line comes before Reload.
    EXPECT_EQ(keyconfig::conflicts(),
              (std::vector<std::string>{
                  "Key conflict detected. Toggle fire mode, and, Reload, and, Announce kills.",
                  "Mouse conflict detected. Fire weapon, and, Announce ammo.",
                  "Controller conflict detected. Simulate Enter, and, Announce health.",
                  "Controller conflict detected. Reload, and, Beacon helper.",
                  "Controller conflict detected. Burrow or unburrow, and, Inventory menu.",
              }));
    // The first action keeps the slot.
    EXPECT_EQ(opt(keyconfig::resolve(SDLK_g, KMOD_NONE)), "fire_mode");
    // Reload has moved from R to G, so the new line for the beacon helper finds R free and causes
    // no conflict.
    EXPECT_EQ(opt(keyconfig::resolve(SDLK_r, KMOD_NONE)), "beacon_helper");
}

TEST_F(KeyconfigFile, SameActionTwiceOrKeyBesideButtonIsNoConflict) {
    // The first two lines repeat bindings that the default file already has, and the third adds a
    // keypad key. A conflict needs two different actions on one input, and here it is the same
    // action each time.
    load_text(golden() + "Reload:R\nReload:[X]\nReload:#5\n");
    EXPECT_TRUE(keyconfig::conflicts().empty());
    EXPECT_EQ(opt(keyconfig::resolve(SDLK_KP_5, KMOD_NONE)), "reload");
    EXPECT_EQ(opt(keyconfig::resolve(SDLK_r, KMOD_NONE)), "reload");
}

// ---- Capture and spoken names ----

struct CaptureCase {
    // An SDL key code or mouse button number, depending on the table.
    int code;
    int mods;
    const char* token;
};

TEST(KeyconfigCapture, TokensFromKeys) {
    // A token holds one modifier. Shift wins over Ctrl and Ctrl over Alt, so Ctrl with Shift and A
    // gives "A+". Modifier keys, lock keys, Escape and Insert give no token. A key that types a
    // letter outside ASCII is written as its capital in UTF-8: 0xE4 becomes the two bytes C3 84.
    const CaptureCase cases[] = {
        {SDLK_a, KMOD_NONE, "A"},
        {SDLK_a, KMOD_LCTRL | KMOD_LSHIFT, "A+"},
        {SDLK_a, KMOD_RCTRL | KMOD_RALT, "A-"},
        {SDLK_a, KMOD_CAPS, "A"},
        {SDLK_7, KMOD_LALT, "7="},
        {SDLK_KP_ENTER, KMOD_NONE, "ENTER"},
        {SDLK_KP_MULTIPLY, KMOD_NONE, "#*"},
        {SDLK_KP_3, KMOD_NONE, "#3"},
        {SDLK_EQUALS, KMOD_LSHIFT, "++"},
        {SDLK_MINUS, KMOD_NONE, "-"},
        {SDLK_PAGEDOWN, KMOD_NONE, "PGDN"},
        {SDLK_F11, KMOD_NONE, "F11"},
        {SDLK_LSHIFT, KMOD_LSHIFT, "<none>"},
        {SDLK_RCTRL, KMOD_RCTRL, "<none>"},
        {SDLK_LGUI, KMOD_NONE, "<none>"},
        {SDLK_CAPSLOCK, KMOD_NONE, "<none>"},
        {SDLK_NUMLOCKCLEAR, KMOD_NONE, "<none>"},
        {SDLK_ESCAPE, KMOD_NONE, "<none>"},
        {SDLK_INSERT, KMOD_NONE, "<none>"},
        {0xE4 /* a key that types a-umlaut */, KMOD_NONE, "\xC3\x84"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(opt(keyconfig::token_from_key(c.code, c.mods)), c.token) << "key " << c.code << " mods " << c.mods;
}

TEST(KeyconfigCapture, TokensFromMouseWheelAndController) {
    // The names use the swapped numbering of the file, so SDL button 3 becomes MOUSE2. Buttons 1
    // to 9 have names, 0 and 10 do not, and the code for a wheel step is accepted here too.
    const CaptureCase mouse[] = {
        {1, KMOD_NONE, "MOUSE1"},       {3, KMOD_NONE, "MOUSE2"},     {2, KMOD_LSHIFT, "MOUSE3+"},
        {9, KMOD_NONE, "MOUSE9"},       {10, KMOD_NONE, "<none>"},    {0, KMOD_NONE, "<none>"},
        {1011, KMOD_LALT, "MWHEELDOWN="},
    };
    for (const auto& c : mouse) EXPECT_EQ(opt(keyconfig::token_from_mouse(c.code, c.mods)), c.token) << c.code;
    // Only the sign of the step matters: -2 gives the same name as -1 would, and anything that is
    // not positive, zero included, reads as down. A caller has to filter out a zero step itself.
    EXPECT_EQ(keyconfig::token_from_wheel(1, KMOD_NONE), "MWHEELUP");
    EXPECT_EQ(keyconfig::token_from_wheel(-2, KMOD_LCTRL), "MWHEELDOWN-");
    EXPECT_EQ(keyconfig::token_from_wheel(0, KMOD_NONE), "MWHEELDOWN");

    struct PadCase {
        std::vector<int> buttons;
        const char* token;
    };
    // Buttons come out in the order of their codes, not in the order pressed, so LEFT and DOWN
    // give "[DOWN][LEFT]". Unknown codes are dropped first: 99 alone leaves nothing, while 99 with
    // the left stick leaves "[L3]". More than two buttons give no token.
    const PadCase pads[] = {
        {{keyconfig::PAD_TRIGGER_RIGHT, SDL_CONTROLLER_BUTTON_A}, "[A][RT]"},
        {{SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_DOWN}, "[DOWN][LEFT]"},
        {{SDL_CONTROLLER_BUTTON_GUIDE}, "[GUIDE]"},
        {{SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X}, "<none>"},
        {{}, "<none>"},
        {{99}, "<none>"},
        {{99, SDL_CONTROLLER_BUTTON_LEFTSTICK}, "[L3]"},
    };
    for (const auto& c : pads) EXPECT_EQ(opt(keyconfig::token_from_pad_buttons(c.buttons)), c.token) << c.token;
}

TEST(KeyconfigCapture, CapturedTokensReadBackAsTheSameInput) {
    // Each of these keys has a token of its own. Keypad Enter would not fit in this list: it is
    // captured as "ENTER", which reads back as the main Enter key.
    for (int key : {SDLK_a, SDLK_z, SDLK_0, SDLK_KP_MULTIPLY, SDLK_KP_PERIOD, SDLK_QUOTE, SDLK_SEMICOLON, SDLK_F1,
                    SDLK_BACKSPACE, SDLK_HOME}) {
        // Left-hand modifiers only, because sdl_mod maps back to those.
        for (int mods : {KMOD_NONE, KMOD_LSHIFT, KMOD_LCTRL, KMOD_LALT}) {
            const auto token = keyconfig::token_from_key(key, mods);
            ASSERT_TRUE(token) << key;
            const auto back = keyconfig::parse_value(*token);
            ASSERT_TRUE(back) << *token;
            EXPECT_EQ(back->first, (Target{TargetKind::key, key})) << *token;
            EXPECT_EQ(sdl_mod(back->second), mods) << *token;
        }
    }
}

TEST(KeyconfigDisplay, SpeaksTokens) {
    // The modifier is spoken before the key, but a lone "+" or "-" is the key itself. Controller
    // names are spoken as written, so "[X][A]" keeps its order and "[lt]" its case. Text without a
    // spoken form, such as "[]", is returned unchanged, and "ESC" is spoken although the grammar
    // refuses it as a binding.
    const std::pair<const char*, const char*> cases[] = {
        {"", "unassigned"},
        {"   ", "unassigned"},
        {"A+", "Shift plus A"},
        {"MWHEELDOWN-", "Ctrl plus mouse wheel down"},
        {"MOUSE1=", "Alt plus left mouse button"},
        {"MOUSE2", "right mouse button"},
        {"+", "+"},
        {"-", "-"},
        {"++", "Shift plus +"},
        {"PGUP", "Page Up"},
        {" ENTER ", "Enter"},
        {"DELETE", "DELETE"},
        {"ESC", "Escape"},
        {"UP-", "Ctrl plus up arrow"},
        {"[X][A]", "controller X plus A"},
        {"[lt]", "controller lt"},
        {"[RT]", "controller RT"},
        {"[]", "[]"},
        {"F5", "F5"},
    };
    for (const auto& [token, spoken] : cases) EXPECT_EQ(keyconfig::token_display(token), spoken) << "'" << token << "'";
}

// ---- The editor's operations ----

TEST(KeyconfigEditor, CanonicalFormsCompareBindings) {
    using keyconfig::binding_canonical;
    EXPECT_EQ(binding_canonical("[A][X]"), binding_canonical("[X][A]"));
    EXPECT_EQ(binding_canonical("a"), binding_canonical(" A "));
    EXPECT_EQ(binding_canonical("*"), binding_canonical("#*"));
    EXPECT_NE(binding_canonical("A"), binding_canonical("A+"));
    EXPECT_NE(binding_canonical("[A]"), binding_canonical("A"));
    // Blank and unreadable values both give an empty result and would compare as equal to each
    // other, so code that searches for a shared input has to skip them.
    EXPECT_EQ(binding_canonical(""), std::nullopt);
    EXPECT_EQ(binding_canonical("nonsense"), std::nullopt);
}

TEST_F(KeyconfigFile, MenuRowsAndWritingThemBack) {
    keyconfig::load(path_);
    // Rows are read from the file, one for each binding line and in the same order, with the colon
    // removed from the label. Row 13 is an unassigned action. Row 150 is the eleventh controller
    // line, after the 140 others.
    auto rows = keyconfig::menu_rows(path_);
    ASSERT_EQ(rows.size(), 140u + 17u);
    EXPECT_EQ(rows[0].action, "fire");
    EXPECT_EQ(rows[0].label, "Fire weapon");
    EXPECT_EQ(rows[0].token, "MOUSE1");
    EXPECT_EQ(rows[13].token, "");
    EXPECT_EQ(rows[150].action, "fire");
    EXPECT_EQ(rows[150].token, "[RT]");

    std::vector<std::pair<std::string, std::string>> edit;
    // The order of the rows must be kept, since they are written back by position and not matched
    // by action.
    for (const auto& r : rows) edit.emplace_back(r.action, r.token);
    edit[0].second = "";
    keyconfig::write_menu_rows(edit, path_);

    auto expected = golden_lines();
    // Every binding line is rewritten with one blank after the colon; comments stay as they were.
    for (auto& l : expected) {
        // Only the first colon separates label and value. Trimming the end matters for unassigned
        // actions, where the added blank would otherwise be left behind the colon.
        const auto colon = l.find(':');
        if (l.starts_with("//") || colon == std::string::npos) continue;
        l = std::string(text::rstrip(l.substr(0, colon + 1) + " " + l.substr(colon + 1)));
    }
    // Comes after the loop because it looks for the line in its rewritten form, with the blank in
    // it.
    replace_line(expected, "Fire weapon: MOUSE1", "Fire weapon:");
    EXPECT_EQ(file(), join(expected));
    // The new bindings are in force at once and the explicit blank is not refilled.
    EXPECT_EQ(opt(keyconfig::resolve_mouse(SDL_BUTTON_LEFT, KMOD_NONE)), "<none>");
    // Clearing the mouse row leaves the controller row of the same action alone: RT still fires.
    EXPECT_EQ(keyconfig::pad_active_actions({keyconfig::PAD_TRIGGER_RIGHT}), std::set<std::string_view>{"fire"});
    EXPECT_EQ(file(), join(expected));
}

TEST_F(KeyconfigFile, WritingRowsKeepsOtherLinesAndStopsWhenRowsRunOut) {
    load_text(golden() + "// mine\nBeacon 14:K\nReload:T\n");
    // Two rows for more than 140 binding lines, in an order that differs from the file. The
    // trailing blank in "MOUSE4 " is there to be trimmed.
    keyconfig::write_menu_rows({{"reload", "Y"}, {"fire", "MOUSE4 "}}, path_);
    // The first two binding lines take the rows; the rest stay. Bayonet's line became fire's, so the
    // reload that follows heals the file: bayonet's default comes back under the added marker.
    auto expected = golden_lines();
    replace_line(expected, "Fire weapon:MOUSE1", "Reload: Y");
    replace_line(expected, "Bayonet stab:MOUSE1+", "Fire weapon: MOUSE4");
    erase_line(expected, "// --- Controller defaults (added automatically; edit/remove freely) ---");
    // "Reload:T" stays where it was: it is a valid binding that no row reached. The unknown beacon
    // line moves to the end, because the missing bayonet line forces a rewrite.
    for (const char* l : {"// mine", "Reload:T", "", "// --- Added automatically (new features) ---",
                          "Bayonet stab:MOUSE1+", "", "// --- Unrecognized commands (ignored; from another version) ---",
                          "Beacon 14:K"})
        expected.push_back(l);
    EXPECT_EQ(file(), join(expected));
    EXPECT_EQ(opt(keyconfig::resolve(SDLK_y, KMOD_NONE)), "reload");
    // From MOUSE4 on, the names and the SDL numbers agree; only 2 and 3 are swapped.
    EXPECT_EQ(opt(keyconfig::resolve_mouse(4, KMOD_NONE)), "fire");
    EXPECT_EQ(opt(keyconfig::resolve_mouse(SDL_BUTTON_LEFT, KMOD_LSHIFT)), "bayonet");
}

TEST(KeyconfigEditor, AnUnreadableFileGivesNoRows) {
    TempDir dir;
    // A missing file and a folder in its place both give an empty list, so the editor gets no rows
    // instead of an error.
    EXPECT_TRUE(keyconfig::menu_rows((dir.path() / "none.ini").string()).empty());
    EXPECT_TRUE(keyconfig::menu_rows(dir.path().string()).empty());
}

}  // namespace
