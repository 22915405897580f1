// The message pump: deferred chat lines, the dispatcher (unknown types, malformed messages), and the
// handlers of "error", "tracked", "auth_ok" and a repeated "game_start" during play.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game_state.h"
#include "network_fixture.h"

namespace {

using nettest::has_line;
using tbtest::ScriptedServer;

// Each test scripts a server, logs a session in, queues frames on it and calls process_messages by
// hand, then checks what was printed, spoken or written to gs. Frames arrive in the queue on their
// own time, so deliver has to return before the pump runs, or the pump could find only some of
// them. Entering the world runs inside output_of, which keeps its output out of the later checks.
// Time moves when a test writes clock_.t.
class PumpTest : public nettest::NetworkTest {
protected:
    // Pushes `frames` to the session in play and waits until all of them are queued.
    void deliver(ScriptedServer& server, network::Session& s, const std::vector<std::string>& frames) {
        // The target is relative to what is already queued: with 2 waiting and 3 pushed, the wait
        // ends at 5. Nothing may pump the session in between, since that would lower the count.
        const std::size_t before = s.connection().qsize();
        for (const auto& f : frames) server.push(f);
        ASSERT_TRUE(server.wait_until([&] { return s.connection().qsize() >= before + frames.size(); }));
    }
};

// Both chat lines reach the client while it still waits for auth_ok. The delay runs from the first
// process_messages call, the step at 0.0, and not from their arrival. The step at 0.39 is still
// silent, 0.4 speaks both in order of arrival, and 0.5 shows that neither is repeated.
TEST_F(PumpTest, AChatLineBeforeTheLoginsAnswerIsSpoken0_4sAfterTheFirstTick) {
    ScriptedServer server;
    server.expect("login")
        .send(R"({"type":"chat","kind":"say","text":"first"})")
        .send(R"({"type":"chat","kind":"whisper","text":"second"})")
        .send(R"({"type":"auth_ok","characters":["Ann"]})")
        .expect("select")
        .send(R"({"type":"game_start"})");
    server.start();
    std::unique_ptr<network::Session> s;
    output_of([&] { s = in_game(server); });
    struct Step {
        double at;  // seconds after the first tick
        std::vector<std::string> said;
    };
    const double first_tick = clock_.t;
    const std::vector<Step> steps = {
        {0.0, {}}, {0.39, {}}, {0.4, {"first", "second"}}, {0.5, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.at);
        // Each step sets an absolute time, so the steps do not add up: the third runs at 0.4 s,
        // not at 0.79 s.
        clock_.t = first_tick + step.at;
        EXPECT_EQ(spoken([&] { s->process_messages(); }), step.said);
    }
    // The later line is at the front, so the history keeps its newest entry first.
    EXPECT_EQ(speech::get_speech_manager().chat_history.front(), "second");
}

// Mode 0 speaks "say", mode 1 drops it but keeps "whisper", and mode 2 drops "emote"; "system" is
// spoken in modes 1 and 2, and without the wait. The filter affects speech alone: the history
// receives the line in every row.
TEST_F(PumpTest, TheRadioFilterDecidesWhichChatIsSpokenAndPlayersLinesWait) {
    struct Case {
        int radiomode;
        const char* kind;
        std::vector<std::string> at_once;  // spoken by the pump that applies the line
        std::vector<std::string> later;    // spoken 0.4 s later
        bool in_chat_history;
    };
    const std::vector<Case> cases = {
        {0, "say", {}, {"line"}, true},
        {1, "say", {}, {}, true},  // filed unspoken
        {1, "whisper", {}, {"line"}, true},
        {1, "system", {"line"}, {}, true},
        {2, "emote", {}, {}, true},
        {2, "system", {"line"}, {}, true},
    };
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    std::unique_ptr<network::Session> s;
    output_of([&] { s = in_game(server); });
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.radiomode) + " " + c.kind);
        gs->radiomode = c.radiomode;
        // Without this, a line filed by the previous case would satisfy the history check below.
        speech::get_speech_manager().chat_history.clear();
        deliver(server, *s, {std::string(R"({"type":"chat","text":"line","kind":")") + c.kind + "\"}"});
        EXPECT_EQ(spoken([&] { s->process_messages(); }), c.at_once);
        // The second pump tells a delayed line from a dropped one, and leaves no delayed line over
        // for the next case.
        clock_.t += 0.4;
        EXPECT_EQ(spoken([&] { s->process_messages(); }), c.later);
        EXPECT_EQ(!speech::get_speech_manager().chat_history.empty(), c.in_chat_history);
    }
}

TEST_F(PumpTest, UnknownTypesAndNonObjectsAreIgnoredSilently) {
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    std::unique_ptr<network::Session> s;
    output_of([&] { s = in_game(server); });
    deliver(server, *s, {R"({"type":"no_such_type","x":1})", R"({"x":1})", R"([1,2,3])", R"("tick")", R"({"type":7})"});
    const auto out = output_of([&] { s->process_messages(); });
    EXPECT_TRUE(out.empty()) << ::testing::PrintToString(out);
    // Silence alone would also fit a pump that never reached the frames; the empty queue shows
    // that all five were consumed.
    EXPECT_EQ(s->connection().qsize(), 0u);
    EXPECT_EQ(s->state(), STATE_IN_GAME);
}

TEST_F(PumpTest, AMalformedMessageIsReportedAndTheNextIsStillApplied) {
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    std::unique_ptr<network::Session> s;
    output_of([&] { s = in_game(server); });
    // All three frames are handled by one pump, so the two bad ones must not end its loop. The
    // valid one comes last and sets every field checked below.
    deliver(server, *s,
            {R"({"type":"chat","text":12})", R"({"type":"tracked","x":"far"})",
             R"({"type":"tracked","id":4,"name":"Bob","x":3.5,"y":7,"floor":1,"gone":false})"});
    const auto out = output_of([&] { s->process_messages(); });
    EXPECT_EQ(out, (std::vector<std::string>{"[Net] bad chat message: \"text\" is a number, expected a text",
                                             "[Net] bad tracked message: \"x\" is a text, expected a number"}));
    ASSERT_TRUE(gs->track_target);
    EXPECT_EQ(gs->track_target->id, 4);
    EXPECT_EQ(gs->track_target->name, "Bob");
    EXPECT_EQ(gs->track_target->x, 3.5);
    EXPECT_EQ(gs->track_target->y, 7.0);
    EXPECT_EQ(gs->track_target->floor, 1);
    EXPECT_FALSE(gs->track_target->gone);
}

TEST_F(PumpTest, ALoneTrackedRefusalWithoutIdOrFloorReplacesTheTarget) {
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    std::unique_ptr<network::Session> s;
    output_of([&] { s = in_game(server); });
    // The old values differ from the frame's, so a merge would show: id 9 would survive because
    // the frame carries none.
    gs->track_target = TrackTarget{.id = 9, .name = "Old", .x = 1, .y = 1, .floor = 0, .gone = false};
    deliver(server, *s, {R"({"type":"tracked","name":"Nobody","gone":true})"});
    s->process_messages();
    ASSERT_TRUE(gs->track_target);
    EXPECT_FALSE(gs->track_target->id);
    EXPECT_FALSE(gs->track_target->floor);
    EXPECT_EQ(gs->track_target->name, "Nobody");
    EXPECT_TRUE(gs->track_target->gone);
}

TEST_F(PumpTest, ServerErrorsArePrintedAndOnlyAnAccountElsewhereWithDetailIsSpoken) {
    struct Case {
        const char* frame;
        std::string line;
        std::vector<std::string> said;
    };
    // Spelled as UTF-8 bytes, the expected text does not depend on how the compiler reads the
    // source file's encoding.
    const std::string dash = "\xE2\x80\x94";
    // A missing code is printed as "unknown", and a missing detail leaves the line ending in the
    // dash and a space.
    const std::vector<Case> cases = {
        {R"({"type":"error","code":"account_elsewhere","detail":"Logged in elsewhere."})",
         "[Net] Server error: account_elsewhere " + dash + " Logged in elsewhere.", {"Logged in elsewhere."}},
        {R"({"type":"error","code":"account_elsewhere"})", "[Net] Server error: account_elsewhere " + dash + " ", {}},
        {R"({"type":"error","code":"rate_limited","detail":"Slow down"})",
         "[Net] Server error: rate_limited " + dash + " Slow down", {}},
        {R"({"type":"error"})", "[Net] Server error: unknown " + dash + " ", {}},
    };
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    std::unique_ptr<network::Session> s;
    output_of([&] { s = in_game(server); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        deliver(server, *s, {c.frame});
        const auto out = output_of([&] { s->process_messages(); });
        EXPECT_TRUE(has_line(out, c.line)) << ::testing::PrintToString(out);
        // The spoken lines are picked from the same capture, because a second pump through
        // spoken() would find the queue already empty.
        std::vector<std::string> said;
        for (const auto& l : out)
            if (l.starts_with("[SAY] ")) said.push_back(l.substr(6));
        EXPECT_EQ(said, c.said);
        EXPECT_EQ(s->state(), STATE_IN_GAME);
    }
}

TEST_F(PumpTest, AnAuthOkInPlayReplacesTheNamesOnlyAndAGameStartIsAppliedAgain) {
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    std::unique_ptr<network::Session> s;
    output_of([&] { s = in_game(server); });
    const auto details = s->character_details();
    // The frame's empty characterDetails must not wipe the details kept from the login, although
    // its name list is taken over.
    deliver(server, *s, {R"({"type":"auth_ok","characters":["Cy"],"characterDetails":[]})"});
    s->process_messages();
    EXPECT_EQ(s->characters(), (std::vector<std::string>{"Cy"}));
    EXPECT_EQ(s->character_details(), details);
    EXPECT_EQ(s->state(), STATE_IN_GAME);

    // The session is already in the game, so the state is moved away by hand; otherwise the last
    // check would pass even if the second game_start were ignored.
    s->set_state(STATE_CHAR_SELECT);
    deliver(server, *s, {R"({"type":"game_start"})"});
    s->process_messages();
    EXPECT_EQ(s->state(), STATE_IN_GAME);
}

TEST_F(PumpTest, AfterTheConnectionIsLostThePumpStillEmptiesTheQueue) {
    ScriptedServer server;
    nettest::script_into_game(server).send(R"({"type":"tracked","name":"Late"})").close();
    server.start();
    std::unique_ptr<network::Session> s;
    output_of([&] { s = in_game(server); });
    // The pump runs only after the connection is down, which makes "Late" a message read from the
    // queue of a dead connection.
    ASSERT_TRUE(server.wait_until([&] { return !s->conn().is_connected(); }));
    EXPECT_EQ(s->state(), STATE_IN_GAME) << "a lost connection leaves the state alone";
    s->process_messages();
    ASSERT_TRUE(gs->track_target);
    EXPECT_EQ(gs->track_target->name, "Late");
}

}  // namespace
