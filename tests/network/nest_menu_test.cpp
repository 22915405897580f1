// The nest menu, offered by the server: a "nest_menu" message queues the server's nests for the game's
// menu-request step, which opens the menu with them and "Random"; the intro counts the nests, the
// cursor wraps and jumps by first letter, Enter sends the chosen id to the server and closes, Escape
// closes, and no menu cue ever plays. A message of the wrong shape is reported and queues nothing. The
// session is a real one (logged in to the scripted server where the choice is sent); the tests open
// the menu with the queued offer as the menu-request step does; speech is recorded; the sound engine
// is a recording fake in the test registry.
#include <gtest/gtest.h>

#include <SDL.h>

#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "config.h"
#include "game_state.h"
#include "network/message.h"
#include "network_fixture.h"
#include "support/fake_sound.h"
#include "support/quiet_tables.h"
#include "systems/sound/sound.h"
#include "ui/nest_menu.h"

namespace {

using Lines = std::vector<std::string>;
using tbtest::ScriptedServer;

const std::string INTRO_TAIL = "Up and down to browse, Enter to travel, Escape to close.";

// Every pack file "exists", so any cue the menu asked for would be heard and recorded.
struct CueRecorder {
    static inline tbtest::RecordingSoundManager* manager = nullptr;
    static const sound::Api& table() {
        static const sound::Api t = tbtest::quiet_rest(sound::Api{
            .get_sound_manager = []() -> sound::SoundManager& { return *manager; },
            .find_sound = [](const std::string& p) { return p; },
            .menu_scale = [] { return 1.0; },
        });
        return t;
    }
};

class NestMenuTest : public nettest::NetworkTest {
protected:
    void SetUp() override {
        NetworkTest::SetUp();
        CueRecorder::manager = &manager_;
        registry_.add("sound", &CueRecorder::table());
        config::SOUND_PATH = "pack/";
        nest_menu::detail::reset();
    }
    void TearDown() override {
        nest_menu::detail::reset();
        NetworkTest::TearDown();
    }

    // The session in play on `server`, which has run the standard script into the game.
    std::unique_ptr<network::Session> session(ScriptedServer& server) {
        nettest::script_into_game(server);
        server.start();
        std::unique_ptr<network::Session> s;
        output_of([&] { s = in_game(server); });
        return s;
    }
    // The server sends `frame`; the pump applies it. The console lines meanwhile.
    std::vector<std::string> deliver(ScriptedServer& server, network::Session& s, const std::string& frame) {
        const std::size_t before = s.connection().qsize();
        server.push(frame);
        EXPECT_TRUE(server.wait_until([&] { return s.connection().qsize() > before; }));
        return output_of([&] { s.process_messages(); });
    }
    // What the menu-request step does with the queued offer: opens the menu with it, choices going
    // to `s`. What it said.
    Lines open_queued(GameSession* s) {
        EXPECT_EQ(gs->server_menu_requests.size(), 1u);
        if (gs->server_menu_requests.size() != 1 || !std::holds_alternative<NestOffer>(gs->server_menu_requests[0]))
            return {"(no nest offer queued)"};
        const NestOffer offer = std::get<NestOffer>(gs->server_menu_requests[0]);
        gs->server_menu_requests.clear();
        return spoken([&] { nest_menu::open_menu(offer.nests, s); });
    }
    static Lines said_in(const std::vector<std::string>& console) {
        Lines out;
        for (const auto& l : console)
            if (l.starts_with("[SAY] ")) out.push_back(l.substr(6));
        return out;
    }
    // A key press as the game's routing hands it over, with the text it typed.
    Lines press(SDL_Keycode k, const std::string& typed = "") {
        const menu_draw::KeyPress p{k, typed, static_cast<Uint16>(SDL_GetModState())};
        return spoken([&] { nest_menu::handle_keydown(p); });
    }
    // The frame applied by a session that is not connected; the menu opened with what it queued.
    Lines open_with(const std::string& frame) {
        if (!offline_) offline_ = new_session();
        offline_->dispatch(network::Message::from(frame));
        return open_queued(nullptr);
    }
    static Lines labels() {
        Lines out;
        for (const auto& e : nest_menu::detail::entries()) out.push_back(e.label.value_or("(none)"));
        return out;
    }

    tbtest::RecordingSoundManager manager_;
    std::unique_ptr<network::Session> offline_;
};

TEST_F(NestMenuTest, TheIntroCountsTheNestsAndRandomComesLast) {
    struct Case {
        const char* what;
        std::string frame;
        Lines heard;
        Lines labels;
    };
    const std::vector<Case> cases = {
        {"two nests", R"({"type":"nest_menu","nests":[{"id":4,"label":"Mill nest"},{"id":9,"label":"Quarry"}]})",
         {"Nest travel. 2 nests. " + INTRO_TAIL, "Mill nest"}, {"Mill nest", "Quarry", "Random"}},
        {"one nest", R"({"type":"nest_menu","nests":[{"id":4,"label":"Mill nest","far":true}]})",
         {"Nest travel. 1 nest. " + INTRO_TAIL, "Mill nest"}, {"Mill nest", "Random"}},
        {"no key", R"({"type":"nest_menu"})", {"Nest travel. 0 nests. " + INTRO_TAIL, "Random"}, {"Random"}},
        {"an empty list", R"({"type":"nest_menu","nests":[]})", {"Nest travel. 0 nests. " + INTRO_TAIL, "Random"},
         {"Random"}},
        {"null", R"({"type":"nest_menu","nests":null})", {"Nest travel. 0 nests. " + INTRO_TAIL, "Random"},
         {"Random"}},
        {"no label", R"({"type":"nest_menu","nests":[{"id":4}]})", {"Nest travel. 1 nest. " + INTRO_TAIL, "?"},
         {"(none)", "Random"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        nest_menu::detail::reset();
        open_with(R"({"type":"nest_menu","nests":[{"id":1,"label":"Stale"}]})");
        press(SDLK_DOWN);
        // A second message while open opens it afresh.
        EXPECT_EQ(open_with(c.frame), c.heard);
        EXPECT_TRUE(nest_menu::is_active());
        EXPECT_EQ(nest_menu::detail::index(), 0);
        EXPECT_EQ(labels(), c.labels);
        EXPECT_EQ(nest_menu::detail::entries().back().id, nest_menu::RANDOM_ID);
    }
    EXPECT_TRUE(speech::get_speech_manager().message_history.empty());
}

TEST_F(NestMenuTest, MovesWrapAndTheFirstLetterJumpSkipsUnlabelledEntries) {
    open_with(R"({"type":"nest_menu","nests":[{"id":4,"label":"Mill nest"},{"id":5},{"id":9,"label":"marsh"}]})");
    EXPECT_EQ(press(SDLK_UP), Lines{"Random"});
    EXPECT_EQ(press(SDLK_DOWN), Lines{"Mill nest"});
    EXPECT_EQ(press(SDLK_DOWN), Lines{"?"});
    EXPECT_EQ(press(SDLK_m, "m"), Lines{"marsh"});
    EXPECT_EQ(press(SDLK_m, "M"), Lines{"Mill nest"});
    EXPECT_EQ(press(SDLK_x, "x"), Lines{});
    EXPECT_EQ(press(SDLK_r, "r"), Lines{"Random"});
    EXPECT_EQ(press(SDLK_r, "r"), Lines{}) << "the only match is the cursor's own entry";
    EXPECT_EQ(press(SDLK_F5), Lines{});
    EXPECT_EQ(press(SDLK_ESCAPE), Lines{"Closed."});
    EXPECT_FALSE(nest_menu::is_active());
    EXPECT_EQ(press(SDLK_ESCAPE), Lines{}) << "closed: keys do nothing";
    EXPECT_TRUE(manager_.played.empty()) << "the nest menu plays no cues";
}

TEST_F(NestMenuTest, TheServersMessageOpensItAndEnterSendsTheChoice) {
    ScriptedServer server;
    auto s = session(server);
    EXPECT_EQ(said_in(deliver(server, *s,
                              R"({"type":"nest_menu","nests":[{"id":4,"label":"Mill nest"},{"id":9,"label":"Quarry"}]})")),
              Lines{});
    EXPECT_FALSE(nest_menu::is_active()) << "the session only queues the offer";
    EXPECT_EQ(open_queued(s.get()), (Lines{"Nest travel. 2 nests. " + INTRO_TAIL, "Mill nest"}));
    ASSERT_TRUE(nest_menu::is_active());
    press(SDLK_DOWN);
    EXPECT_EQ(press(SDLK_RETURN), Lines{"Closed."});
    EXPECT_FALSE(nest_menu::is_active());
    ASSERT_TRUE(server.wait_for_type("nest_teleport"));

    // Random asks for the server's pick; keypad Enter travels too. An entry without an id also asks
    // for the server's pick.
    deliver(server, *s, R"({"type":"nest_menu","nests":[{"label":"Lost"}]})");
    open_queued(s.get());
    press(SDLK_UP);
    press(SDLK_KP_ENTER);
    deliver(server, *s, R"({"type":"nest_menu","nests":[{"label":"Lost"}]})");
    open_queued(s.get());
    press(SDLK_RETURN);
    ASSERT_TRUE(server.wait_for_type("nest_teleport", 3));
    Lines frames;
    for (const auto& f : server.received("nest_teleport")) frames.push_back(f.dump());
    EXPECT_EQ(frames, (Lines{R"({"type":"nest_teleport","id":9})", R"({"type":"nest_teleport","id":-1})",
                             R"({"type":"nest_teleport","id":-1})"}));
    EXPECT_TRUE(manager_.played.empty()) << "the nest menu plays no cues";
}

TEST_F(NestMenuTest, AMessageOfTheWrongShapeIsReportedAndChangesNothing) {
    ScriptedServer server;
    auto s = session(server);
    deliver(server, *s, R"({"type":"nest_menu","nests":[{"id":4,"label":"Mill nest"}]})");
    open_queued(s.get());
    press(SDLK_DOWN);
    const std::vector<std::string> frames = {
        R"({"type":"nest_menu","nests":"Mill nest"})",
        R"({"type":"nest_menu","nests":[{"id":"four","label":"Mill nest"}]})",
        R"({"type":"nest_menu","nests":[{"id":4,"label":"Mill nest"},{"id":5,"label":7}]})",
        R"({"type":"nest_menu","nests":[{"id":1e12,"label":"Far"}]})",
    };
    for (const std::string& frame : frames) {
        SCOPED_TRACE(frame);
        const auto console = deliver(server, *s, frame);
        ASSERT_EQ(console.size(), 1u);
        EXPECT_TRUE(console[0].starts_with("[Net] bad nest_menu message: ")) << console[0];
        EXPECT_TRUE(gs->server_menu_requests.empty());
        EXPECT_TRUE(nest_menu::is_active());
        EXPECT_EQ(labels(), (Lines{"Mill nest", "Random"}));
        EXPECT_EQ(nest_menu::detail::index(), 1);
    }
}

TEST_F(NestMenuTest, EnterWithoutASessionOnlyCloses) {
    open_with(R"({"type":"nest_menu","nests":[{"id":4,"label":"Mill nest"}]})");
    EXPECT_EQ(press(SDLK_RETURN), Lines{"Closed."});
    EXPECT_FALSE(nest_menu::is_active());
    EXPECT_TRUE(manager_.played.empty());
}

TEST_F(NestMenuTest, DrawingPaintsOnlyWhileOpen) {
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 800, 600, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(screen, nullptr);
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
    auto pixel = [&] { return static_cast<Uint32*>(screen->pixels)[5 * screen->w + 5]; };
    const Uint32 white = pixel();
    nest_menu::draw(screen);
    EXPECT_EQ(pixel(), white);
    open_with(R"({"type":"nest_menu"})");
    nest_menu::draw(screen);
    EXPECT_NE(pixel(), white);
    SDL_FreeSurface(screen);
}

}  // namespace
