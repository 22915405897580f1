// The mutes menu: opening offline and online, the lists arriving (also by the server's "mute_list"
// message through a real session, whose lists the game's menu-request step hands over), the four views and their sorting, the un-mute confirmed by a second
// Fire with the frames the server receives, the pending question cleared by moving, switching and
// closing, the empty views, the key bound to fire, and the way back. Key presses go through the media
// layer's real queue; speech and cues are recorded; online, a real session is logged in to the
// scripted server.
#include <gtest/gtest.h>

#include <SDL.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "network/network_fixture.h"
#include "network/session_local.h"
#include "support/ws_server.h"
#include "systems/file_writer.h"
#include "systems/i18n.h"
#include "systems/keyconfig.h"
#include "ui/game_menu.h"
#include "ui/menu_draw.h"
#include "ui/mutes_menu.h"
#include "ui_fixture.h"

namespace {

using Lines = std::vector<std::string>;

const std::string MUTES_INTRO =
    "Mute menu. Up and down to browse, left and right to switch lists, Fire to un-mute, Escape to close.";
const std::string CONFIRM_END = "? Press Fire again to confirm.";

class MutesMenuTest : public uitest::UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        i18n::detail::reset();
        mutes_menu::detail::reset();
        game_menu::detail::reset();
        keyconfig::load();
        config::SOUND_PATH = "pack/";
        uitest::FakeSoundEngine::present = {"pack/Menu/Menu.ogg", "pack/Menu/Select.ogg", "pack/Menu/Enter.ogg",
                                            "pack/Menu/Back.ogg", "pack/Menu/Error.ogg"};
        nettest::test_weapons().clear();
        registry_.add("weapons", &nettest::fake_weapons_table());
        registry_.add("stamina", &nettest::fake_stamina_table());
        clock_.install(registry_);
    }
    void TearDown() override {
        mutes_menu::detail::reset();
        game_menu::detail::reset();
        session_.reset();
        server_.reset();
        keyconfig::load();
        UiTest::TearDown();
    }

    // A session logged in to the scripted server and in the game; the menu's frames reach the server.
    network::Session& online() {
        server_ = std::make_unique<tbtest::ScriptedServer>();
        nettest::script_into_game(*server_);
        server_->start();
        session_ = std::make_unique<network::Session>(network::SessionOptions{.wait = clock_.session_wait()});
        uitest::console_of([&] {
            EXPECT_TRUE(session_->connect_and_login("alice", server_->url()));
            EXPECT_TRUE(session_->select_character("Ann"));
        });
        EXPECT_EQ(session_->state(), STATE_IN_GAME);
        return *session_;
    }
    // The server sends `frame`; the session applies it on its next pump. The console meanwhile.
    std::string from_server(const std::string& frame) {
        const std::size_t before = session_->connection().qsize();
        server_->push(frame);
        EXPECT_TRUE(server_->wait_until([&] { return session_->connection().qsize() > before; }));
        return uitest::console_of([&] {
            session_->process_messages();
            // What the game's menu-request step does next: the queued lists fill the menu.
            for (const ServerMenuRequest& r : std::exchange(gs->server_menu_requests, {}))
                if (const auto* lists = std::get_if<MuteLists>(&r)) mutes_menu::populate(lists->text, lists->voice);
        });
    }

    Lines open(GameSession* session = nullptr, const std::optional<std::string>& back = std::nullopt) {
        const auto lines = said(uitest::console_of([&] { mutes_menu::open_menu(session, back); }));
        manager_.played.clear();
        return lines;
    }
    Lines populate(const Lines& text, const Lines& voice) {
        return said(uitest::console_of([&] { mutes_menu::populate(text, voice); }));
    }
    Lines press(SDL_Keycode k, const std::string& typed = "") {
        key(k, typed);
        return said(uitest::console_of([] {
            SDL_Event e;
            while (SDL_PollEvent(&e))
                if (e.type == SDL_KEYDOWN) mutes_menu::handle_keydown(menu_draw::read_key_press(e));
        }));
    }
    Lines fire() { return said(uitest::console_of([] { mutes_menu::handle_fire(); })); }

    nettest::VirtualClock clock_;
    std::unique_ptr<tbtest::ScriptedServer> server_;
    std::unique_ptr<network::Session> session_;
};

TEST_F(MutesMenuTest, OfflineItSaysLoadingAndNothingCanBeUnmuted) {
    const auto lines = said(uitest::console_of([] { mutes_menu::open_menu(nullptr, std::nullopt); }));
    EXPECT_EQ(lines, (Lines{MUTES_INTRO, "Loading mutes."}));
    EXPECT_EQ(cues(), Lines{"pack/Menu/Menu.ogg"});
    EXPECT_TRUE(mutes_menu::is_active());
    manager_.played.clear();
    EXPECT_TRUE(fire().empty());
    EXPECT_EQ(press(SDLK_RETURN), Lines{"Loading mutes."});
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Loading mutes."});
    EXPECT_EQ(press(SDLK_LEFT), (Lines{"Voice mutes, alphabetical.", "Loading mutes."}));
    EXPECT_EQ(mutes_menu::detail::view(), 3);
    EXPECT_EQ(cues(), (Lines{"pack/Menu/Select.ogg", "pack/Menu/Enter.ogg"}));
}

TEST_F(MutesMenuTest, ListsArrivingWhileOpenAreSpokenAndWhileClosedOnlyStored) {
    EXPECT_TRUE(populate({"Bob"}, {"Vic"}).empty());
    EXPECT_FALSE(mutes_menu::is_active());
    // Each opening waits for fresh lists, though the earlier ones are kept.
    EXPECT_EQ(open(), (Lines{MUTES_INTRO, "Loading mutes."}));
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Loading mutes."});
    EXPECT_EQ(populate({"Zed", "amy"}, {}), Lines{"Zed"});
    EXPECT_EQ(mutes_menu::detail::cursor(), 0);
    EXPECT_EQ(press(SDLK_DOWN), Lines{"amy"});
    EXPECT_EQ(populate({"Kim", "Lee"}, {}), Lines{"Kim"}) << "a fresh reply goes back to the first row";
}

TEST_F(MutesMenuTest, TheFourViewsOrderTheNamesAndWrap) {
    open();
    populate({"zed", "Amy", "bob", "amy", "Carl"}, {"Vic", "al"});
    struct Case {
        SDL_Keycode key;
        int view;
        std::string label;
        Lines names;  // as Down walks them from the first row, wrapping to it
    };
    const Case cases[] = {
        {SDLK_RIGHT, 1, "Text mutes, alphabetical.", {"Amy", "amy", "bob", "Carl", "zed"}},
        {SDLK_RIGHT, 2, "Voice mutes, recent.", {"Vic", "al"}},
        {SDLK_RIGHT, 3, "Voice mutes, alphabetical.", {"al", "Vic"}},
        {SDLK_RIGHT, 0, "Text mutes, recent.", {"zed", "Amy", "bob", "amy", "Carl"}},
        {SDLK_LEFT, 3, "Voice mutes, alphabetical.", {"al", "Vic"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        press(SDLK_DOWN);  // away from the first row
        manager_.played.clear();
        EXPECT_EQ(press(c.key), (Lines{c.label, c.names[0]}));
        EXPECT_EQ(cues(), Lines{"pack/Menu/Enter.ogg"});
        EXPECT_EQ(mutes_menu::detail::view(), c.view);
        EXPECT_EQ(mutes_menu::detail::cursor(), 0);
        Lines walked;
        for (std::size_t i = 1; i <= c.names.size(); ++i) walked.push_back(press(SDLK_DOWN).at(0));
        Lines expected(c.names.begin() + 1, c.names.end());
        expected.push_back(c.names[0]);
        EXPECT_EQ(walked, expected);
        EXPECT_EQ(press(SDLK_UP), Lines{c.names.back()});
    }
}

TEST_F(MutesMenuTest, FirstLetterJumpsOverTheNames) {
    open();
    populate({"bob", "Anna", "bert", "Carl"}, {});
    EXPECT_EQ(press(SDLK_b, "b"), Lines{"bert"});
    EXPECT_EQ(press(SDLK_b, "B"), Lines{"bob"});
    EXPECT_EQ(cues(), (Lines{"pack/Menu/Select.ogg", "pack/Menu/Select.ogg"}));
    EXPECT_TRUE(press(SDLK_a, "a").size() == 1);
    EXPECT_TRUE(press(SDLK_a, "a").empty()) << "the only name with the letter is under the cursor";
    EXPECT_TRUE(press(SDLK_x, "x").empty());
}

// Online, with the server's lists and the frames it receives.
TEST_F(MutesMenuTest, ASecondFireUnmutesAtTheServerAndEveryOccurrenceGoes) {
    network::Session& s = online();
    gs->voice_muted = {"Bob", "Zoe"};
    EXPECT_EQ(open(&s), Lines{MUTES_INTRO}) << "online the lines wait for the lists";
    ASSERT_TRUE(server_->wait_for_type("mute_list"));
    EXPECT_EQ(server_->received("mute_list").at(0).dump(), R"({"type":"mute_list"})");

    // A malformed list is refused whole: the menu keeps waiting.
    const std::string bad = from_server(R"({"type":"mute_list","text":["Bob"],"voice":"Bob"})");
    EXPECT_NE(bad.find("[Net] bad mute_list message"), std::string::npos) << bad;
    EXPECT_EQ(press(SDLK_RETURN), Lines{"Loading mutes."});

    EXPECT_EQ(said(from_server(R"({"type":"mute_list","text":["Bob","Ann","Bob"],"voice":["Bob","Zoe"]})")),
              Lines{"Bob"});
    EXPECT_EQ(fire(), Lines{"Un-mute Bob" + CONFIRM_END});
    EXPECT_TRUE(server_->received("text_mute").empty()) << "the first Fire only asks";
    EXPECT_EQ(fire(), (Lines{"Un-muted.", "Ann"}));
    ASSERT_TRUE(server_->wait_for_type("text_mute"));
    EXPECT_EQ(server_->received("text_mute").at(0).dump(), R"({"type":"text_mute","name":"Bob","mute":false})");
    EXPECT_EQ(gs->voice_muted, (std::set<std::string>{"Bob", "Zoe"})) << "a text un-mute leaves the voice mute";
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Ann"}) << "both of Bob's entries are gone";

    // The voice list still holds him.
    EXPECT_EQ(press(SDLK_RIGHT), (Lines{"Text mutes, alphabetical.", "Ann"}));
    EXPECT_EQ(press(SDLK_RIGHT), (Lines{"Voice mutes, recent.", "Bob"}));
    EXPECT_EQ(fire(), Lines{"Un-mute Bob" + CONFIRM_END});
    EXPECT_EQ(fire(), (Lines{"Un-muted.", "Zoe"}));
    ASSERT_TRUE(server_->wait_for_type("voice_mute"));
    EXPECT_EQ(server_->received("voice_mute").at(0).dump(), R"({"type":"voice_mute","name":"Bob","mute":false})");
    EXPECT_EQ(gs->voice_muted, std::set<std::string>{"Zoe"});
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Zoe"});
    EXPECT_TRUE(server_->received("text_mute").size() == 1);
}

TEST_F(MutesMenuTest, ThePendingQuestionEndsWithAMoveAViewChangeOrClosing) {
    // Each case: keys after a first Fire on "Ann"; a Fire after them asks again or un-mutes.
    struct Case {
        const char* name;
        std::vector<std::pair<SDL_Keycode, std::string>> keys;
        std::string on_fire;  // the first line the Fire after them says
    };
    const Case cases[] = {
        {"nothing between", {}, "Un-muted."},
        {"Enter repeats the line only", {{SDLK_RETURN, ""}}, "Un-muted."},
        {"Down and Up back to the name", {{SDLK_DOWN, ""}, {SDLK_UP, ""}}, "Un-mute Ann" + CONFIRM_END},
        {"Right and Left back to the view", {{SDLK_RIGHT, ""}, {SDLK_LEFT, ""}}, "Un-mute Ann" + CONFIRM_END},
        {"a letter that moves and back", {{SDLK_b, "b"}, {SDLK_a, "a"}}, "Un-mute Ann" + CONFIRM_END},
        {"a letter that stays", {{SDLK_a, "a"}}, "Un-muted."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mutes_menu::detail::reset();
        open();
        populate({"Ann", "Bea"}, {});
        EXPECT_EQ(fire(), Lines{"Un-mute Ann" + CONFIRM_END});
        for (const auto& [k, typed] : c.keys) press(k, typed);
        EXPECT_EQ(fire().at(0), c.on_fire);
    }
    // A Fire on another name asks about that one.
    mutes_menu::detail::reset();
    open();
    populate({"Ann", "Bea"}, {});
    fire();
    press(SDLK_DOWN);
    EXPECT_EQ(fire(), Lines{"Un-mute Bea" + CONFIRM_END});
    EXPECT_EQ(fire(), (Lines{"Un-muted.", "Ann"})) << "the last row past the end: the cursor on the new last row";
    // Closing clears it too.
    fire();
    press(SDLK_ESCAPE);
    open();
    populate({"Ann"}, {});
    EXPECT_EQ(fire(), Lines{"Un-mute Ann" + CONFIRM_END});
}

TEST_F(MutesMenuTest, UnmutingTheLastNameLeavesTheEmptyMessage) {
    open();
    populate({"Solo"}, {});
    fire();
    EXPECT_EQ(fire(), (Lines{"Un-muted.", "No text mutes."}));
    EXPECT_EQ(mutes_menu::detail::cursor(), 0);
    EXPECT_TRUE(fire().empty());
    manager_.played.clear();
    EXPECT_EQ(press(SDLK_UP), Lines{"No text mutes."});
    EXPECT_EQ(cues(), Lines{"pack/Menu/Select.ogg"}) << "the cue plays in an empty view too";
    EXPECT_EQ(press(SDLK_RIGHT), (Lines{"Text mutes, alphabetical.", "No text mutes."}));
    EXPECT_EQ(press(SDLK_RIGHT), (Lines{"Voice mutes, recent.", "No voice mutes."}));
}

TEST_F(MutesMenuTest, AKeyBoundToFireUnmutes) {
    file_writer::flush_all();  // the bindings written at the start land first
    std::ofstream(folder_.path() / "keyconfig.ini") << "Fire weapon: F\n";
    keyconfig::load();
    open();
    populate({"Finn", "Gus"}, {});
    EXPECT_EQ(press(SDLK_f, "f"), Lines{"Un-mute Finn" + CONFIRM_END});
    EXPECT_EQ(press(SDLK_f, "f"), (Lines{"Un-muted.", "Gus"}));
}

TEST_F(MutesMenuTest, EscapeReturnsToTheSettingsMenuOrToPlay) {
    open(nullptr, std::string("menu"));
    const auto lines = press(SDLK_ESCAPE);
    EXPECT_FALSE(mutes_menu::is_active());
    EXPECT_TRUE(game_menu::is_active());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Settings. Up and Down to move, Left and Right to change, Escape to close.");
    EXPECT_EQ(cues(), (Lines{"pack/Menu/Back.ogg", "pack/Menu/Menu.ogg"}));

    game_menu::detail::reset();
    open();
    EXPECT_EQ(said(uitest::console_of([] { mutes_menu::close_menu(); })), Lines{"Closed."});
    EXPECT_EQ(cues(), Lines{"pack/Menu/Back.ogg"});
    EXPECT_FALSE(game_menu::is_active());
    manager_.played.clear();
    EXPECT_TRUE(said(uitest::console_of([] { mutes_menu::close_menu(); })).empty());
    EXPECT_TRUE(cues().empty()) << "closed: nothing";
}

// The loading line and the empty view's message stand at y 80; names drawn while it shows (the lists
// of an earlier opening, while the fresh ones are awaited) start one row lower, never over it.
TEST_F(MutesMenuTest, DrawingPaintsOnlyWhileOpenAndTheNamesStayClearOfTheLoadingLine) {
    SDL_Surface* screen =
        SDL_CreateRGBSurfaceWithFormat(0, config::WIN_WIDTH, config::WIN_HEIGHT, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(screen, nullptr);
    auto pixel = [&](int x, int y) { return static_cast<Uint32*>(screen->pixels)[y * screen->w + x]; };
    // Pixels of the selected row's colour (or close to it, the text being antialiased) in rows y0..y1.
    auto selected_in = [&](int y0, int y1) {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = 0; x < screen->w; ++x) {
                Uint8 r, g, b;
                SDL_GetRGB(pixel(x, y), screen->format, &r, &g, &b);
                n += r > 230 && g > 230 && b > 90 && b < 150;
            }
        return n;
    };
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
    const Uint32 white = pixel(5, 5);
    mutes_menu::draw(screen);
    EXPECT_EQ(pixel(5, 5), white);
    populate({"Ann"}, {});
    open();  // loading, with the earlier list
    mutes_menu::draw(screen);
    EXPECT_NE(pixel(5, 5), white);

    TTF_Font* probe = menu_draw::open_face(20);
    if (!probe) GTEST_SKIP() << "no font to draw with";
    TTF_CloseFont(probe);
    EXPECT_EQ(selected_in(80, 104), 0) << "nothing of the names on the loading line";
    EXPECT_GT(selected_in(106, 132), 20) << "the name under the cursor on the row below it";
    populate({"Ann"}, {});
    mutes_menu::draw(screen);
    EXPECT_GT(selected_in(80, 104), 20) << "loaded: the names from y 80";
    SDL_FreeSurface(screen);
}

}  // namespace
