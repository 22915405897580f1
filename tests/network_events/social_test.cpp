// Chat and social messages, handed to the session's dispatcher.
#include "events_fixture.h"

#include <variant>

#include "game_state.h"

namespace {

using namespace eventtest;

// Checks chat, movement, counts and server-opened menus by their spoken lines, their sounds and
// the state they leave. Speech is observed in two ways: `said` catches what is spoken while a
// message is dispatched, and `spoken_after` moves the clock on and pumps the session to catch what
// was put off. The clock is never wound back within a test, so successive calls to `spoken_after`
// add up.
class SocialTest : public EventsTest {
protected:
    void SetUp() override {
        EventsTest::SetUp();
        listener(50, 50);
        put("Player/Whisper.ogg");
        for (int n = 1; n <= 3; ++n) put("Player/Send" + std::to_string(n) + ".ogg");
    }
    // Lines spoken by a pump after `seconds` have passed.
    std::vector<std::string> spoken_after(double seconds) {
        // The clock has to move before the pump, which is what releases deferred speech that has
        // come due.
        now_ += seconds;
        ::testing::internal::CaptureStdout();
        session_->process_messages();
        std::istringstream out(::testing::internal::GetCapturedStdout());
        std::vector<std::string> said;
        for (std::string l; std::getline(out, l);)
            if (l.starts_with("[SAY] ")) said.push_back(l.substr(6));
        return said;
    }
};

TEST_F(SocialTest, TheRadioFilterDecidesWhichChatIsCuedAndSpoken) {
    struct Case {
        const char* what;
        int radiomode;
        const char* kind;
        bool cue;
        bool at_once;   // spoken while handled
        bool deferred;  // spoken 0.4 s later
    };
    // Mode 0 lets all the chat kinds tried here through, 1 only whispers and 2 none of them. Lines
    // of kind system and announce pass the filter in modes 1 and 2, are spoken at once and have no
    // cue.
    const std::vector<Case> cases = {
        {"radio on: say", 0, "say", true, false, true},
        {"radio on: emote", 0, "emote", true, false, true},
        {"whispers only: say is filed unspoken", 1, "say", false, false, false},
        {"whispers only: whisper", 1, "whisper", true, false, true},
        {"whispers only: the server's line", 1, "system", false, true, false},
        {"radio off: whisper", 2, "whisper", false, false, false},
        {"radio off: the server's line", 2, "announce", false, true, false},
    };
    for (const Case& c : cases) {
        gs->radiomode = c.radiomode;
        manager_.clear();
        const auto now = said(std::string(R"({"type":"chat","kind":")") + c.kind +
                              R"(","text":"Bo: hello","x":52,"y":50})");
        EXPECT_EQ(!manager_.plays.empty(), c.cue) << c.what;
        EXPECT_EQ(now == std::vector<std::string>{"Bo: hello"}, c.at_once) << c.what;
        // Nothing may be spoken after 0.3 s; the next line adds 0.1 s to reach 0.4 s, when a
        // deferred line is due. That also uses it up before the next case.
        EXPECT_TRUE(spoken_after(0.3).empty()) << c.what;
        EXPECT_EQ(spoken_after(0.1) == std::vector<std::string>{"Bo: hello"}, c.deferred) << c.what;
    }
}

// The first sender is 90 tiles away, the second only 10, yet the far one is the louder: beyond the
// limit the cue is no longer placed in the world. An empty text gives no cue at all.
TEST_F(SocialTest, ASayCueFromBeyondEightyTilesPlaysCentredAtFullVolume) {
    send(R"({"type":"chat","kind":"say","text":"far","x":50,"y":140})");
    ASSERT_EQ(manager_.plays.size(), 1u);
    EXPECT_DOUBLE_EQ(manager_.plays[0].volume, 1.0);
    manager_.clear();
    send(R"({"type":"chat","kind":"say","text":"near","x":60,"y":50})");
    ASSERT_EQ(manager_.plays.size(), 1u);
    EXPECT_LT(manager_.plays[0].volume, 1.0);
    manager_.clear();
    send(R"({"type":"chat","kind":"say","text":"","x":60,"y":50})");
    EXPECT_TRUE(manager_.plays.empty());
}

// No translation for the key is set up here, so the message's own template is used, with {who}
// filled from "args".
TEST_F(SocialTest, ChatTextsAreLocalised) {
    EXPECT_EQ(said(R"({"type":"chat","kind":"system","key":"srv.x","tmpl":"{who} joined.","args":{"who":"Bo"}})"),
              std::vector<std::string>{"Bo joined."});
}

TEST_F(SocialTest, TeleportYankAndBurrowMoveThePlayer) {
    // Sets a floor and a truck so that the teleport can be seen to clear both.
    gs->floor = 2;
    gs->riding_truck = 5;
    EXPECT_EQ(said(R"({"type":"teleport","x":10,"y":20})"), std::vector<std::string>{"You surface elsewhere."});
    EXPECT_EQ(gs->floor, 0);
    EXPECT_EQ(gs->riding_truck, 0);
    EXPECT_EQ(gs->mya, 10.0);
    // A yank moves the player like a teleport but says nothing.
    EXPECT_TRUE(said(R"({"type":"yank","x":11,"y":21})").empty());
    EXPECT_EQ(gs->myb, 21.0);

    put("Nest/Burrow.ogg");
    put("Nest/Unburrow.ogg");
    struct Case {
        const char* what;
        const char* message;
        bool burrowed;
        double x, y;
        long long stun_ms;
        std::string spoken;
        const char* sound;
    };
    // The cases build on each other, so their order matters. The first starts at 11,21, where the
    // yank ended, and its null x keeps y 3 from being applied as well. The second gives x alone,
    // moving to 30 and keeping y 21. The third names no place and no "burrowed", which counts as
    // false.
    const std::vector<Case> cases = {
        {"merge, x null moves nobody", R"({"type":"burrow","burrowed":true,"stunMs":400,"x":null,"y":3})", true, 11,
         21, 400, "You merge into the growth of the nest.", "Nest/Burrow.ogg"},
        {"cast out and moved", R"({"type":"burrow","burrowed":false,"forced":true,"x":30})", false, 30, 21, 0,
         "The nest collapses; you are cast out.", "Nest/Unburrow.ogg"},
        {"pulled free, a stun held at 60 s", R"({"type":"burrow","stunMs":999999999})", false, 30, 21, 60000,
         "You pull free of the nest.", "Nest/Unburrow.ogg"},
    };
    for (const Case& c : cases) {
        manager_.clear();
        EXPECT_EQ(said(c.message), std::vector<std::string>{c.spoken}) << c.what;
        EXPECT_EQ(gs->burrowed, c.burrowed) << c.what;
        EXPECT_EQ(gs->mya, c.x) << c.what;
        EXPECT_EQ(gs->myb, c.y) << c.what;
        // The stun's end is an absolute time: 10000 + 400 = 10400 in the first case, 70000 for the
        // capped one. Without "stunMs" it is the present moment, so no stun is left.
        EXPECT_EQ(gs->burrow_stun_until, media_ms_ + c.stun_ms) << c.what;
        EXPECT_EQ(played(), std::vector<std::string>{c.sound}) << c.what;
    }
}

TEST_F(SocialTest, SwarmAndPlayerCountsChooseTheirWords) {
    struct Case {
        const char* message;
        std::string spoken;
    };
    // A missing count is read as 0. A swarm of none is worded "No zombies", while player counts
    // keep the figure 0 with a plural noun.
    const std::vector<Case> cases = {
        {R"({"type":"swarm","count":1})", "1 zombie in your swarm."},
        {R"({"type":"swarm","count":6})", "6 zombies in your swarm."},
        {R"({"type":"swarm","count":0})", "No zombies in your swarm."},
        {R"({"type":"swarm"})", "No zombies in your swarm."},
        {R"({"type":"player_count","nearPlayers":1,"nearGuards":0,"farPlayers":2})",
         "1 player and 0 guards nearby, 2 players in other areas."},
        {R"({"type":"player_count","nearGuards":1,"farPlayers":1})",
         "0 players and 1 guard nearby, 1 player in other areas."},
    };
    for (const Case& c : cases) EXPECT_EQ(said(c.message), std::vector<std::string>{c.spoken}) << c.message;
}

// The server's menus are queued for the game's menu-request step in arrival order, silently; a
// malformed snapshot, list or offer queues nothing.
TEST_F(SocialTest, MenusTheServerOpensAreQueuedInArrivalOrder) {
    // Health 75.9 is expected as 75 below, so the fraction is cut off; rounding would give 76.
    EXPECT_TRUE(send(R"({"type":"safezone_menu","name":"Harbour","health":75.9})").empty());
    EXPECT_EQ(send(R"({"type":"safezone_menu","name":"Harbour","health":"low"})"),
              std::vector<std::string>{R"([SafeZone] menu failed: "health" is not a number)"});
    EXPECT_TRUE(send(R"({"type":"mute_list","text":["Bob","Cy"],"voice":[]})").empty());
    // One offer with three shapes of entry: a full one, one without an id, which becomes
    // NEST_RANDOM_ID, and one without a label. A null label and an absent one both end as no
    // value.
    EXPECT_TRUE(send(R"({"type":"nest_menu","nests":[{"id":4,"label":"Mill"},{"label":null},{"id":9}]})").empty());
    EXPECT_TRUE(send(R"({"type":"mute_list","voice":["Dee"]})").empty());
    // In the last message the first nest is valid and only the second has a numeric label, yet the
    // whole offer is refused; no part of it is queued.
    for (const char* bad : {R"({"type":"mute_list","text":["a"],"voice":[1]})", R"({"type":"nest_menu","nests":5})",
                            R"({"type":"nest_menu","nests":[{"id":4},{"id":5,"label":7}]})"}) {
        const auto lines = send(bad);
        ASSERT_EQ(lines.size(), 1u) << bad;
        EXPECT_TRUE(lines[0].starts_with("[Net] bad ")) << lines[0];
    }
    const auto& queued = gs->server_menu_requests;
    // Four of the eight messages were well formed. The two mute lists stand on either side of the
    // nest offer, so a queue grouped by kind would fail the checks below.
    ASSERT_EQ(queued.size(), 4u);
    // Each type check is fatal because `std::get` on the wrong alternative throws.
    ASSERT_TRUE(std::holds_alternative<SafezoneSnapshot>(queued[0]));
    EXPECT_EQ(std::get<SafezoneSnapshot>(queued[0]).name, "Harbour");
    EXPECT_EQ(std::get<SafezoneSnapshot>(queued[0]).health, 75);
    ASSERT_TRUE(std::holds_alternative<MuteLists>(queued[1]));
    EXPECT_EQ(std::get<MuteLists>(queued[1]).text, (std::vector<std::string>{"Bob", "Cy"}));
    EXPECT_TRUE(std::get<MuteLists>(queued[1]).voice.empty());
    ASSERT_TRUE(std::holds_alternative<NestOffer>(queued[2]));
    const auto& nests = std::get<NestOffer>(queued[2]).nests;
    ASSERT_EQ(nests.size(), 3u);
    EXPECT_EQ(nests[0].id, 4);
    EXPECT_EQ(nests[0].label, "Mill");
    EXPECT_EQ(nests[1].id, NEST_RANDOM_ID);
    EXPECT_FALSE(nests[1].label.has_value());
    EXPECT_EQ(nests[2].id, 9);
    EXPECT_FALSE(nests[2].label.has_value());
    ASSERT_TRUE(std::holds_alternative<MuteLists>(queued[3]));
    // This message had no "text" list, which is taken as empty and not as malformed.
    EXPECT_TRUE(std::get<MuteLists>(queued[3]).text.empty());
    EXPECT_EQ(std::get<MuteLists>(queued[3]).voice, std::vector<std::string>{"Dee"});
}

}  // namespace
