// The beacons menu: the rows and order of its five views, the spoken row lines (direction, distance,
// floor, favourite and placed marks), the cursor's wrapping and the first-letter jump, the
// confirm-twice delete and unfavourite with what cancels them, favouriting at once, tracking and
// untracking by position, and where Enter and Escape return to. Key presses go through the media
// layer's real queue; speech is recorded; the beacon store is the program's own, on a real
// "beacons.json" in the test's folder (it reads its file once per process: each case runs in a
// process of its own under ctest, and is skipped when the store was read before it). The radar's
// direction names are a fake that names the bearing it was given.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "support/quiet_tables.h"
#include "support/saved_files.h"
#include "systems/beacon_storage.h"
#include "systems/i18n.h"
#include "systems/keyconfig.h"
#include "systems/radar/radar.h"
#include "ui/beacons_menu.h"
#include "ui/game_menu.h"
#include "ui_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// "<bearing> deg": the whole degrees the menu asked the direction of.
const radar::Api& bearing_namer() {
    static const radar::Api t = tbtest::quiet_rest(radar::Api{
        .get_direction_names = [](int angle) {
            return std::pair<std::string, std::string>{std::to_string(angle) + " deg", "opposite"};
        },
    });
    return t;
}

// The player stands at (10, 10) on the ground floor. Map beacons in map order, then the placed ones:
//   Well (10, 15) 5 tiles at 90 deg; barn (13, 14) 5 tiles; Anchor (30, 10) 20 tiles at 0 deg;
//   Crossroads (10, 2) 8 tiles at -90 deg; placed: Camp (7, 6) 5 tiles; Den (12, 10) 2 tiles at 0 deg.
// Anchor and Den are favourites.
constexpr const char* STORED = R"({
 "favorites": [{"name": "Anchor", "x": 30, "y": 10}, {"name": "Den", "x": 12, "y": 10}],
 "custom": [{"name": "Camp", "x": 7, "y": 6}, {"name": "Den", "x": 12, "y": 10}]
})";

class BeaconsMenuTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        registry_.add("radar", &bearing_namer());
        i18n::detail::reset();
        beacons_menu::detail::reset();
        game_menu::detail::reset();
        SDL_SetModState(KMOD_NONE);
        keyconfig::load();
        config::SOUND_PATH = "pack/";
        uitest::FakeSoundEngine::present = {"pack/Menu/Menu.ogg", "pack/Menu/Select.ogg", "pack/Menu/Enter.ogg",
                                            "pack/Menu/Back.ogg", "pack/Menu/Error.ogg"};
        state_.mya = 10.0;
        state_.myb = 10.0;
        state_.all_markers = {{"Well", 10, 15}, {"barn", 13, 14}, {"Anchor", 30, 10}, {"Crossroads", 10, 2}};
        folder_.write("beacons.json", STORED);
        // The program's store is read from this case's folder.
        beacon_storage::detail::forget_program_store();
        ASSERT_EQ(beacon_storage::custom_beacons(), (std::vector<beacon_storage::Beacon>{{"Camp", 7, 6}, {"Den", 12, 10}}));
    }
    // Neither placed beacons nor favourites left.
    static void empty_store() {
        beacon_storage::remove_custom("Camp", 7, 6);
        beacon_storage::remove_custom("Den", 12, 10);
        beacon_storage::remove_favorite("Anchor", 30, 10);
    }
    void TearDown() override {
        beacon_storage::detail::forget_program_store();
        beacons_menu::detail::reset();
        game_menu::detail::reset();
        SDL_SetModState(KMOD_NONE);
        UiTest::TearDown();
    }

    Lines open(const std::optional<std::string>& back = std::nullopt) {
        const Lines lines = said(uitest::console_of([&] { beacons_menu::open_menu(back); }));
        manager_.played.clear();
        return lines;
    }
    Lines press(SDL_Keycode k, const std::string& typed = "") {
        key(k, typed);
        return said(uitest::console_of([] {
            SDL_Event e;
            while (SDL_PollEvent(&e))
                if (e.type == SDL_KEYDOWN) beacons_menu::handle_keydown(menu_draw::read_key_press(e));
        }));
    }
    Lines fire() { return said(uitest::console_of([] { beacons_menu::handle_fire(); })); }
    // Right presses from the Distance view to `mode`; forgets what that said and played.
    void view(int mode) {
        for (int i = 0; i < mode; ++i) press(SDLK_RIGHT);
        manager_.played.clear();
    }
    static std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& r : beacons_menu::detail::rows()) out.push_back(r.name);
        return out;
    }
    std::string stored() const { return tbtest::read_saved(folder_.path() / "beacons.json"); }
};

TEST_F(BeaconsMenuTest, OpeningSpeaksTheIntroThenTheNearestRow) {
    EXPECT_EQ(open(), (Lines{"Beacons. Up and down to browse, left and right to sort, Enter to track, Escape to close.",
                             "Den, 0 deg, 2 tiles, favorite, custom"}));
    EXPECT_TRUE(beacons_menu::is_active());
    EXPECT_EQ(beacons_menu::detail::mode(), beacons_menu::DISTANCE);
    EXPECT_TRUE(history().empty()) << "menu lines stay out of the message history";
}

TEST_F(BeaconsMenuTest, AWorldWithoutBeaconsSaysSo) {
    state_.all_markers.clear();
    empty_store();
    const Lines lines = said(uitest::console_of([] { beacons_menu::open_menu(std::nullopt); }));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], "No beacons.");
    EXPECT_EQ(cues(), Lines{"pack/Menu/Menu.ogg"});
}

TEST_F(BeaconsMenuTest, EachViewListsItsRowsInItsOrder) {
    state_.bases = {{"North gate", 10.5, 0.0, 2, 80}, {"Clinic", 11.5, 10.0, 0, -1}};
    struct Case {
        int mode;
        std::string heard;  // the view's name as Right reaches it
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {beacons_menu::ALPHA, "Alphabetical.", {"Anchor", "barn", "Camp", "Crossroads", "Den", "Well"}},
        {beacons_menu::FAVORITES, "Favorites.", {"Den", "Anchor"}},
        {beacons_menu::CUSTOM, "Custom.", {"Den", "Camp"}},
        {beacons_menu::BASES, "Safe zones.", {"Clinic", "North gate"}},
        {beacons_menu::DISTANCE, "Distance.", {"Den", "Well", "barn", "Camp", "Crossroads", "Anchor"}},
    };
    open();
    // Ties keep their source order: the map's Well and barn before the placed Camp, all 5 tiles away.
    EXPECT_EQ(names(), cases.back().rows);
    press(SDLK_DOWN);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heard);
        manager_.played.clear();
        const Lines lines = press(SDLK_RIGHT);
        EXPECT_EQ(beacons_menu::detail::mode(), c.mode);
        EXPECT_EQ(beacons_menu::detail::index(), 0);
        EXPECT_EQ(names(), c.rows);
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], c.heard);
        EXPECT_EQ(cues(), Lines{"pack/Menu/Enter.ogg"});
    }
    // Left wraps the other way.
    EXPECT_EQ(press(SDLK_LEFT).front(), "Safe zones.");
    EXPECT_EQ(beacons_menu::detail::mode(), beacons_menu::BASES);
}

TEST_F(BeaconsMenuTest, RowLinesNameDirectionDistanceFloorAndMarks) {
    state_.bases = {{"North gate", 10.5, 0.0, 2, 80}, {"Clinic", 11.5, 10.0, 0, -1}};
    beacon_storage::add_favorite("Clinic", 12, 10);
    struct Case {
        int mode;
        Lines lines;  // every row, from the first, as Down reaches it
    };
    const std::vector<Case> cases = {
        {beacons_menu::DISTANCE,
         {"Den, 0 deg, 2 tiles, favorite, custom", "Well, 90 deg, 5 tiles", "barn, 53 deg, 5 tiles",
          "Camp, -126 deg, 5 tiles, custom", "Crossroads, -90 deg, 8 tiles", "Anchor, 0 deg, 20 tiles, favorite"}},
        // A placed beacon is not called custom in the view of placed beacons.
        {beacons_menu::CUSTOM, {"Den, 0 deg, 2 tiles, favorite", "Camp, -126 deg, 5 tiles"}},
        // Positions rounded halves to even (10.5 -> 10, 11.5 -> 12); the condition only when known.
        {beacons_menu::BASES,
         {"Clinic, 0 deg, 2 tiles, favorite", "North gate, -90 deg, 10 tiles Above, condition 80 percent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        beacons_menu::detail::reset();
        open();
        view(c.mode);
        Lines heard;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            const Lines row = press(SDLK_DOWN);
            ASSERT_EQ(row.size(), 1u);
            heard.push_back(row[0]);
        }
        // Down from the last row came back to the first.
        std::rotate(heard.rbegin(), heard.rbegin() + 1, heard.rend());
        EXPECT_EQ(heard, c.lines);
    }
}

TEST_F(BeaconsMenuTest, AZombiePlayersNestsAreNumberedByDistance) {
    state_.is_zombie = true;
    state_.nests = {{7, Nest{10.0, 30.0, 1, 4}}, {3, Nest{10.0, 13.0, 0, 0}}};
    open();
    EXPECT_EQ(press(SDLK_LEFT), (Lines{"Nests.", "Nest 1, 90 deg, 3 tiles, size 0"}));
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Nest 2, 90 deg, 20 tiles Below, size 4"});
    // The numbers are those of the moment the view was built; the lines follow the player.
    state_.myb = 29.0;
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Nest 1, -90 deg, 16 tiles, size 0"});
    EXPECT_EQ(press(SDLK_UP), Lines{"Nest 2, 90 deg, 1 tiles Below, size 4"});
    state_.myb = 10.0;

    state_.nests.clear();
    press(SDLK_RIGHT);
    EXPECT_EQ(press(SDLK_LEFT), (Lines{"Nests.", "No nests."}));
    state_.is_zombie = false;
    press(SDLK_RIGHT);
    EXPECT_EQ(press(SDLK_LEFT), (Lines{"Safe zones.", "No safe zones."}));
}

TEST_F(BeaconsMenuTest, StandingOnABeaconNamesTheBearingOfMinusOneAndNoDistance) {
    state_.mya = 10.0;
    state_.myb = 15.0;
    state_.floor = 2;  // upstairs, above the ground-floor beacon
    open();
    press(SDLK_RIGHT);  // Alphabetical
    EXPECT_EQ(press(SDLK_w, "w"), Lines{"Well, -1 deg, 0 tiles Below"});
}

TEST_F(BeaconsMenuTest, MovesWrapAndTheFirstLetterJumpFollowsTheSpokenLine) {
    open();
    EXPECT_EQ(press(SDLK_UP), Lines{"Anchor, 0 deg, 20 tiles, favorite"});
    EXPECT_EQ(beacons_menu::detail::index(), 5);
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Den, 0 deg, 2 tiles, favorite, custom"});
    EXPECT_EQ(beacons_menu::detail::index(), 0);
    EXPECT_EQ(cues(), (Lines{"pack/Menu/Select.ogg", "pack/Menu/Select.ogg"}));

    // "c" steps through Camp and Crossroads (in the view's order), then comes round again.
    struct Step {
        SDL_Keycode key;
        const char* typed;
        int index;
        Lines heard;
    };
    const std::vector<Step> steps = {
        {SDLK_c, "c", 3, {"Camp, -126 deg, 5 tiles, custom"}},
        {SDLK_c, "C", 4, {"Crossroads, -90 deg, 8 tiles"}},
        {SDLK_c, "c", 3, {"Camp, -126 deg, 5 tiles, custom"}},
        {SDLK_z, "z", 3, {}},  // no row starts with it: silent
        {SDLK_d, "d", 0, {"Den, 0 deg, 2 tiles, favorite, custom"}},
        {SDLK_d, "d", 0, {}},  // the only row with it is the cursor's own
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.typed);
        manager_.played.clear();
        EXPECT_EQ(press(s.key, s.typed), s.heard);
        EXPECT_EQ(beacons_menu::detail::index(), s.index);
        EXPECT_EQ(cues().size(), s.heard.size());
    }

    // An empty view still answers a move with its cue and its message.
    state_.all_markers.clear();
    empty_store();
    press(SDLK_RIGHT);
    manager_.played.clear();
    EXPECT_EQ(press(SDLK_DOWN), Lines{"No beacons."});
    EXPECT_EQ(cues(), Lines{"pack/Menu/Select.ogg"});
    EXPECT_TRUE(press(SDLK_a, "a").empty());
}

TEST_F(BeaconsMenuTest, DeletingAPlacedBeaconAsksTwiceAndDropsItsFavouriteMark) {
    open();
    view(beacons_menu::CUSTOM);
    EXPECT_EQ(fire(), Lines{"Delete this beacon? Press Fire again to confirm."});
    EXPECT_EQ(stored(), STORED) << "nothing changes on the question";
    EXPECT_EQ(fire(), (Lines{"Deleted.", "Camp, -126 deg, 5 tiles"}));
    EXPECT_EQ(names(), Lines{"Camp"});
    EXPECT_TRUE(cues().empty());
    EXPECT_EQ(stored(), "{\n"
                        " \"favorites\": [\n"
                        "  {\n   \"name\": \"Anchor\",\n   \"x\": 30,\n   \"y\": 10\n  }\n"
                        " ],\n"
                        " \"custom\": [\n"
                        "  {\n   \"name\": \"Camp\",\n   \"x\": 7,\n   \"y\": 6\n  }\n"
                        " ]\n"
                        "}");
    // The Favorites view no longer lists it.
    EXPECT_EQ(press(SDLK_LEFT), (Lines{"Favorites.", "Anchor, 0 deg, 20 tiles, favorite"}));
    EXPECT_EQ(names(), Lines{"Anchor"});

    // Deleting the last row leaves the cursor on the new last row, then on an empty view.
    press(SDLK_RIGHT);
    fire();
    EXPECT_EQ(fire(), (Lines{"Deleted.", "No custom beacons."}));
    EXPECT_EQ(beacons_menu::detail::index(), 0);
    EXPECT_TRUE(fire().empty()) << "Fire in an empty view does nothing";
}

TEST_F(BeaconsMenuTest, AMoveAViewChangeOrClosingCancelsTheQuestion) {
    struct Case {
        const char* what;
        SDL_Keycode key;
        const char* typed;
        bool reopen;  // the key closed the menu
    };
    const std::vector<Case> cases = {
        {"Down", SDLK_DOWN, "", false},
        {"Up", SDLK_UP, "", false},
        {"a first-letter jump to another row", SDLK_c, "c", false},
        {"a view change and back", SDLK_RIGHT, "", false},
        {"Escape", SDLK_ESCAPE, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        beacons_menu::detail::reset();
        open();
        view(beacons_menu::CUSTOM);  // Den first, then Camp
        EXPECT_EQ(fire(), Lines{"Delete this beacon? Press Fire again to confirm."});
        press(c.key, c.typed);
        if (c.reopen) {
            open();
            view(beacons_menu::CUSTOM);
        } else if (c.key == SDLK_RIGHT) {
            press(SDLK_LEFT);
        } else {
            // Back onto Den.
            ASSERT_EQ(beacons_menu::detail::rows().size(), 2u);
            if (beacons_menu::detail::index() != 0) press(SDLK_DOWN);
        }
        EXPECT_EQ(fire(), Lines{"Delete this beacon? Press Fire again to confirm."}) << "asked afresh";
        EXPECT_EQ(stored(), STORED);
    }
    // A first-letter key that finds only the cursor's own row leaves the question standing.
    beacons_menu::detail::reset();
    open();
    view(beacons_menu::CUSTOM);
    fire();
    EXPECT_TRUE(press(SDLK_d, "d").empty());
    EXPECT_EQ(fire().front(), "Deleted.");
}

TEST_F(BeaconsMenuTest, FavouritesAreMarkedAtOnceAndUnmarkedOnTheSecondFire) {
    open();
    // Distance view: Well is plain; it becomes a favourite without a question.
    press(SDLK_DOWN);
    EXPECT_EQ(fire(), Lines{"Favorite."});
    EXPECT_TRUE(beacon_storage::is_favorite("Well", 10, 15));
    EXPECT_NE(stored().find("\"name\": \"Well\""), std::string::npos);
    // A favourite asks first; the row stays where it is and is spoken again without the mark.
    EXPECT_EQ(fire(), Lines{"Remove from favorites? Press Fire again to confirm."});
    EXPECT_EQ(fire(), (Lines{"Removed.", "Well, 90 deg, 5 tiles"}));
    EXPECT_EQ(beacons_menu::detail::index(), 1);
    EXPECT_EQ(names().size(), 6u);
    EXPECT_EQ(stored(), "{\n"
                        " \"favorites\": [\n"
                        "  {\n   \"name\": \"Anchor\",\n   \"x\": 30,\n   \"y\": 10\n  },\n"
                        "  {\n   \"name\": \"Den\",\n   \"x\": 12,\n   \"y\": 10\n  }\n"
                        " ],\n"
                        " \"custom\": [\n"
                        "  {\n   \"name\": \"Camp\",\n   \"x\": 7,\n   \"y\": 6\n  },\n"
                        "  {\n   \"name\": \"Den\",\n   \"x\": 12,\n   \"y\": 10\n  }\n"
                        " ]\n"
                        "}");

    // Alphabetical view: a move between the two presses cancels the removal.
    press(SDLK_RIGHT);  // Anchor first
    EXPECT_EQ(fire(), Lines{"Remove from favorites? Press Fire again to confirm."});
    press(SDLK_DOWN);
    press(SDLK_UP);
    EXPECT_EQ(fire(), Lines{"Remove from favorites? Press Fire again to confirm."});
    EXPECT_EQ(fire(), (Lines{"Removed.", "Anchor, 0 deg, 20 tiles"}));
    EXPECT_FALSE(beacon_storage::is_favorite("Anchor", 30, 10));

    // Safe zones: Fire does nothing.
    state_.bases = {{"Clinic", 12.0, 10.0, 0, -1}};
    press(SDLK_LEFT);
    press(SDLK_LEFT);  // Safe zones
    EXPECT_TRUE(fire().empty());
    EXPECT_FALSE(beacon_storage::is_favorite("Clinic", 12, 10));
}

TEST_F(BeaconsMenuTest, RemovingTheLastFavouriteEmptiesTheFavoritesView) {
    beacon_storage::remove_favorite("Den", 12, 10);
    open();
    view(beacons_menu::FAVORITES);
    EXPECT_EQ(names(), Lines{"Anchor"});
    fire();
    EXPECT_EQ(fire(), (Lines{"Removed.", "No favorite beacons."}));
    EXPECT_EQ(beacons_menu::detail::index(), 0);
    EXPECT_TRUE(names().empty());
    EXPECT_NE(stored().find("\"favorites\": []"), std::string::npos) << stored();
}

TEST_F(BeaconsMenuTest, TwoNamesakesAtOnePlaceShareOneFavouriteMark) {
    state_.all_markers = {{"Gate", 12, 10}, {"Gate", 12, 10}};
    empty_store();
    open();
    EXPECT_EQ(fire(), Lines{"Favorite."});
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Gate, 0 deg, 2 tiles, favorite"});
    press(SDLK_RIGHT);
    press(SDLK_RIGHT);
    EXPECT_EQ(names(), (Lines{"Gate", "Gate"}));
}

TEST_F(BeaconsMenuTest, EnterTracksTheRowOrStopsTrackingItsPlaceAndReturnsToPlay) {
    state_.bases = {{"North gate", 10.0, 0.0, 2, 80}};
    struct Case {
        const char* what;
        int mode;
        int downs;
        std::optional<std::tuple<std::string, double, double>> tracked_before;
        Lines heard;
        std::optional<std::tuple<std::string, double, double>> tracked_after;
        int floor_after;
    };
    using T = std::tuple<std::string, double, double>;
    const std::vector<Case> cases = {
        {"a map beacon", beacons_menu::DISTANCE, 1, std::nullopt, {"Tracking Well. Go 90 deg 5 tiles."},
         T{"Well", 10, 15}, 0},
        {"a safe zone, with its detail and floor", beacons_menu::BASES, 0, T{"Well", 10, 15},
         {"Tracking North gate, condition 80 percent. Go -90 deg 10 tiles Above."}, T{"North gate", 10, 0}, 2},
        {"the tracked place under another name stops tracking", beacons_menu::DISTANCE, 0, T{"Old den", 12, 10},
         {"Tracking off."}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        beacons_menu::detail::reset();
        state_.tracked_beacon = c.tracked_before;
        state_.tracked_beacon_floor = 0;
        state_.markpause = 7;
        open();
        view(c.mode);
        for (int i = 0; i < c.downs; ++i) press(SDLK_DOWN);
        manager_.played.clear();
        EXPECT_EQ(press(SDLK_RETURN), c.heard);
        EXPECT_EQ(state_.tracked_beacon, c.tracked_after);
        EXPECT_EQ(state_.tracked_beacon_floor, c.floor_after);
        EXPECT_EQ(state_.markpause, 0);
        EXPECT_FALSE(beacons_menu::is_active());
        EXPECT_TRUE(cues().empty()) << "straight to play: no cue";
    }
    // An empty view: Enter does nothing and the menu stays.
    beacons_menu::detail::reset();
    state_.bases.clear();
    open();
    view(beacons_menu::BASES);
    EXPECT_TRUE(press(SDLK_KP_ENTER).empty());
    EXPECT_TRUE(beacons_menu::is_active());
}

TEST_F(BeaconsMenuTest, FromTheSettingsMenuEnterReturnsToPlayAndEscapeToTheSettingsMenu) {
    open("menu");
    EXPECT_EQ(press(SDLK_RETURN), Lines{"Tracking Den. Go 0 deg 2 tiles."});
    EXPECT_FALSE(beacons_menu::is_active());
    EXPECT_FALSE(game_menu::is_active());

    open("menu");
    const Lines lines = press(SDLK_ESCAPE);
    EXPECT_FALSE(beacons_menu::is_active());
    EXPECT_TRUE(game_menu::is_active());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Settings. Up and Down to move, Left and Right to change, Escape to close.");
    EXPECT_EQ(cues(), (Lines{"pack/Menu/Back.ogg", "pack/Menu/Menu.ogg"}));

    game_menu::detail::reset();
    open();
    EXPECT_EQ(said(uitest::console_of([] { beacons_menu::close_menu(); })), Lines{"Closed."});
    EXPECT_EQ(cues(), Lines{"pack/Menu/Back.ogg"});
    EXPECT_FALSE(game_menu::is_active());
    EXPECT_TRUE(said(uitest::console_of([] { beacons_menu::close_menu(); })).empty()) << "closed: nothing";
}

TEST_F(BeaconsMenuTest, AKeyBoundToFireActsAsFire) {
    file_writer::flush_all();  // the bindings written at the start land first
    std::ofstream(folder_.path() / "keyconfig.ini") << "Fire weapon: F\n";
    keyconfig::load();
    open();
    press(SDLK_DOWN);
    EXPECT_EQ(press(SDLK_f, "f"), Lines{"Favorite."}) << "the fire key comes before the first-letter jump";
    EXPECT_TRUE(beacon_storage::is_favorite("Well", 10, 15));
}

TEST_F(BeaconsMenuTest, DrawingPaintsOnlyWhileOpen) {
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(screen, nullptr);
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
    auto pixel = [&] { return static_cast<Uint32*>(screen->pixels)[5 * screen->w + 5]; };
    const Uint32 white = pixel();
    beacons_menu::draw(screen);
    EXPECT_EQ(pixel(), white);
    open();
    beacons_menu::draw(screen);
    EXPECT_NE(pixel(), white);
    SDL_FreeSurface(screen);
}

}  // namespace
