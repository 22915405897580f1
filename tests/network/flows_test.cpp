// The session's states and its four blocking flows against the scripted server: answers, refusals
// with their lines and speech, drops, time-outs on virtual time, messages held aside for the game,
// and the character slots.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "game_state.h"
#include "network_fixture.h"

namespace {

using namespace std::chrono_literals;
using nettest::has_line;
using tbtest::ScriptedServer;

// Runs each blocking call of a session inside output_of, which hands back the printed lines,
// speech among them behind "[SAY] ". A test first writes the server's half of the talk as expect
// and send steps, starts the server, and only then logs in. Login comes before any select, create
// or delete, because those act only in character select. Afterwards the test compares four traces
// of the call: its result, the session's state, the error it kept, and the frames the server got.
// Names land in the global gs, and waits run on the fixture's clock_.
class FlowsTest : public nettest::NetworkTest {};

// The three UTF-8 bytes of an em dash. It is a std::string, not a literal, so that expressions
// such as "gone " + DASH + " No such character" compile: two bare literals cannot be added.
const std::string DASH = "\xE2\x80\x94";

TEST_F(FlowsTest, ALoginAnsweredFillsTheCharactersAndEntersCharacterSelect) {
    ScriptedServer server;
    server.expect("login").send(
        R"({"type":"auth_ok","characters":["Ann","Bob"],"characterDetails":[{"name":"Ann","slot":1,"playstyle":"zombie"},{"name":"Bob","slot":2.0}]})");
    server.start();
    auto s = new_session();
    // The result is carried out of the lambda and asserted outside, since an ASSERT inside a
    // lambda leaves only the lambda and the test body would go on.
    bool ok = false;
    const auto out = output_of([&] { ok = s->connect_and_login("alice", server.url()); });
    ASSERT_TRUE(ok);
    EXPECT_EQ(s->state(), STATE_CHAR_SELECT);
    EXPECT_EQ(gs->myaccountname, "alice");
    EXPECT_EQ(s->characters(), (std::vector<std::string>{"Ann", "Bob"}));
    // Bob's slot arrives as 2.0 and still counts as the integer 2. His missing playstyle stays
    // nullopt instead of turning into a default.
    EXPECT_EQ(s->character_details(), (std::vector<CharacterDetail>{{"Ann", 1, "zombie"}, {"Bob", 2, std::nullopt}}));
    EXPECT_FALSE(s->login_error());
    // Compares the raw text of the whole conversation, so member order, the version number and the
    // absence of a second frame are all fixed here.
    EXPECT_EQ(server.frames(), (std::vector<std::string>{R"({"type":"login","account":"alice","version":1})"}));
    EXPECT_EQ(out.at(0), "[Net] Connecting to " + server.url() + " ...");
    EXPECT_TRUE(has_line(out, "[Net] Sent login as 'alice' (client build 1)"));
}

// A missing member and an explicit null mean the same: no characters. With no slot held, the first
// free one is 1.
TEST_F(FlowsTest, AnswersWithoutListsGiveEmptyLists) {
    for (const char* answer : {R"({"type":"auth_ok"})", R"({"type":"auth_ok","characters":null,"characterDetails":null})"}) {
        SCOPED_TRACE(answer);
        ScriptedServer server;
        server.expect("login").send(answer);
        server.start();
        auto s = new_session();
        output_of([&] { ASSERT_TRUE(s->connect_and_login("alice", server.url())); });
        EXPECT_TRUE(s->characters().empty());
        EXPECT_TRUE(s->character_details().empty());
        EXPECT_EQ(s->next_free_slot(), 1);
    }
}

// What is kept and what is spoken can differ. For update_required without a detail, the kept
// detail stays empty while the player hears a built-in sentence; with the detail "Get 1.2", that
// text is both kept and spoken. An error without a code is kept as "unknown".
TEST_F(FlowsTest, LoginRefusalsArePrintedKeptAndOnlyAnOutdatedBuildIsSpoken) {
    struct Case {
        const char* what;
        const char* error;
        ServerError kept;
        std::vector<std::string> said;
    };
    const std::vector<Case> cases = {
        {"outdated build, no detail", R"({"type":"error","code":"update_required"})", {"update_required", ""},
         {"Your game is out of date. Please run the updater."}},
        {"outdated build with the server's word", R"({"type":"error","code":"update_required","detail":"Get 1.2"})",
         {"update_required", "Get 1.2"}, {"Get 1.2"}},
        {"another code is not spoken", R"({"type":"error","code":"banned","detail":"Go away"})", {"banned", "Go away"}, {}},
        {"no code at all", R"({"type":"error"})", {"unknown", ""}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server;
        server.expect("login").send(c.error);
        server.start();
        auto s = new_session();
        // Starts at the value the test does not expect, so a call that never assigned it would
        // fail the check below.
        bool ok = true;
        std::vector<std::string> out = output_of([&] { ok = s->connect_and_login("alice", server.url()); });
        EXPECT_FALSE(ok);
        // An empty optional equals no ServerError, so this also fails when the refusal was not
        // kept at all.
        EXPECT_EQ(s->login_error(), c.kept);
        EXPECT_EQ(s->state(), STATE_CONNECTED);
        // The separator is printed even when the detail is empty: the first case expects
        // "update_required", a space, the dash and a closing space.
        EXPECT_TRUE(has_line(out, "[Net] Login rejected: " + c.kept.first + " " + DASH + " " + c.kept.second))
            << ::testing::PrintToString(out);
        // Collects the speech alone, cutting the six characters of "[SAY] ". Comparing whole lists
        // makes an empty said a demand for silence, and would catch a sentence spoken twice.
        std::vector<std::string> said;
        for (const auto& l : out)
            if (l.starts_with("[SAY] ")) said.push_back(l.substr(6));
        EXPECT_EQ(said, c.said);
    }
}

// An empty login_error is how a caller tells a drop or a time-out from a refusal by the server.
// Both cases leave the state at connected, even the one where the server closed the connection.
TEST_F(FlowsTest, FailedLoginsWithoutARefusalKeepNoError) {
    struct Case {
        const char* what;
        // Fills in the server's steps before it starts. An expect with nothing after it makes a
        // server that takes the login and stays silent, which is what drives the flow to its
        // time-out.
        std::function<void(ScriptedServer&)> script;
        std::string line;
        std::string state;
    };
    const std::vector<Case> cases = {
        {"dropped while waiting", [](ScriptedServer& s) { s.expect("login").close(); },
         "[Net] Connection dropped during login.", std::string(STATE_CONNECTED)},
        {"no answer in 15 s", [](ScriptedServer& s) { s.expect("login"); }, "[Net] Login timed out.",
         std::string(STATE_CONNECTED)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server;
        c.script(server);
        server.start();
        auto s = new_session();
        // Two clocks are read: clock_.t counts the virtual seconds the flow believes have passed,
        // steady_clock the real ones the test costs.
        const double start = clock_.t;
        const auto real_start = std::chrono::steady_clock::now();
        bool ok = true;
        const auto out = output_of([&] { ok = s->connect_and_login("alice", server.url()); });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(has_line(out, c.line)) << ::testing::PrintToString(out);
        EXPECT_FALSE(s->login_error());
        EXPECT_EQ(s->state(), c.state);
        EXPECT_LT(std::chrono::steady_clock::now() - real_start, 12s) << "the virtual clock ran the 15 s, not the wall clock";
        // The time-out must fall between 15 and 16 virtual seconds: the lower bound shows that the
        // full wait was given, the upper one that the flow stopped soon after it.
        if (c.line == "[Net] Login timed out.") {
            EXPECT_GE(clock_.t - start, 15.0);
            EXPECT_LE(clock_.t - start, 16.0);
        } else {
            EXPECT_LT(clock_.t - start, 2.0) << "a drop is noticed at once";
        }
    }
}

TEST_F(FlowsTest, NothingListeningIsACouldNotConnect) {
    auto s = new_session();
    bool ok = true;
    // Port 1 on the loopback address normally has no listener, so the connection itself fails. The
    // session therefore ends offline, not connected as after a failed login.
    const auto out = output_of([&] { ok = s->connect_and_login("alice", "ws://127.0.0.1:1"); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(has_line(out, "[Net] Could not connect to server.")) << ::testing::PrintToString(out);
    EXPECT_EQ(s->state(), STATE_OFFLINE);
    EXPECT_FALSE(s->login_error());
}

// Chat and tick come before the login's answer, and notice before the select's. Each flow takes
// only the answer it waits for, and what the first flow set aside must survive the second.
TEST_F(FlowsTest, MessagesThatArriveDuringAFlowWaitForTheGameInArrivalOrder) {
    ScriptedServer server;
    server.expect("login")
        .send(R"({"type":"chat","text":"early"})")
        .send(R"({"type":"tick","n":1})")
        .send(R"({"type":"auth_ok","characters":["Ann"]})")
        .expect("select")
        .send(R"({"type":"notice","n":2})")
        .send(R"({"type":"game_start"})");
    server.start();
    auto s = new_session();
    output_of([&] {
        ASSERT_TRUE(s->connect_and_login("alice", server.url()));
        ASSERT_TRUE(s->select_character("Ann"));
    });
    // Drains the connection until recv has nothing left. The type is copied into a string because
    // m is gone by the next turn. auth_ok and game_start must be absent from the result: the flows
    // consumed them.
    std::vector<std::string> left;
    while (auto m = s->connection().recv()) left.emplace_back(m->type());
    EXPECT_EQ(left, (std::vector<std::string>{"chat", "tick", "notice"}));
}

// The right type is not enough for success: a number where the character list belongs ends the
// login with a line naming the member, and the session does not reach character select.
TEST_F(FlowsTest, AMalformedAnswerIsReportedAndTheFlowFails) {
    ScriptedServer server;
    server.expect("login").send(R"({"type":"auth_ok","characters":5})");
    server.start();
    auto s = new_session();
    bool ok = true;
    const auto out = output_of([&] { ok = s->connect_and_login("alice", server.url()); });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(has_line(out, "[Net] bad auth_ok message: \"characters\" is a number, expected a list"))
        << ::testing::PrintToString(out);
    EXPECT_EQ(s->state(), STATE_CONNECTED);
}

// ---- Entering the world, creating, deleting ----

TEST_F(FlowsTest, SelectingACharacterEntersTheWorld) {
    ScriptedServer server;
    nettest::script_into_game(server);
    server.start();
    auto s = new_session();
    std::vector<std::string> out = output_of([&] {
        ASSERT_TRUE(s->connect_and_login("alice", server.url()));
        ASSERT_TRUE(s->select_character("Ann"));
    });
    EXPECT_EQ(s->state(), STATE_IN_GAME);
    EXPECT_EQ(gs->mp_character_name, "Ann");
    EXPECT_TRUE(has_line(out, "[Net] Selecting character 'Ann' ..."));
    // Entering the world sends the name alone, with no slot. at(0) throws if no select was sent,
    // so the test cannot pass without one.
    EXPECT_EQ(server.received("select").at(0).dump(), R"({"type":"select","character":"Ann"})");
}

TEST_F(FlowsTest, CharacterOperationsOutsideCharacterSelectSendNothing) {
    ScriptedServer server;
    server.expect("login");  // never answered: the session stays "connected"
    server.start();
    auto s = new_session();
    output_of([&] { EXPECT_FALSE(s->connect_and_login("alice", server.url())); });
    ASSERT_EQ(s->state(), STATE_CONNECTED);
    const auto out = output_of([&] {
        EXPECT_FALSE(s->select_character("Ann"));
        EXPECT_FALSE(s->select_character_new("Bo"));
        EXPECT_FALSE(s->delete_character("Ann"));
    });
    // Three calls but two lines, compared whole: one call refuses in silence. That fits
    // delete_character, which prints nothing in its own test either.
    EXPECT_EQ(out, (std::vector<std::string>{"[Net] Not in char-select state.", "[Net] Not in char-select state."}));
    // Calling in the wrong state is not kept as a creation error, unlike a full account, which is.
    EXPECT_FALSE(s->create_error());
    EXPECT_EQ(server.frames().size(), 1u) << "only the login";
}

TEST_F(FlowsTest, SelectFailures) {
    struct Case {
        const char* what;
        // Continues the script after the expected select, so it has to run after that step is
        // added and before the server starts. The empty lambda of the last case leaves the select
        // unanswered.
        std::function<void(ScriptedServer&)> after_select;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"refused", [](ScriptedServer& s) { s.send(R"({"type":"error","code":"gone","detail":"No such character"})"); },
         "[Net] Select rejected: gone " + DASH + " No such character"},
        {"dropped", [](ScriptedServer& s) { s.close(); }, "[Net] Connection dropped during character select."},
        {"timed out", [](ScriptedServer&) {}, "[Net] Character select timed out."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server;
        server.expect("login").send(R"({"type":"auth_ok","characters":["Ann"]})").expect("select");
        c.after_select(server);
        server.start();
        auto s = new_session();
        bool ok = true;
        const auto out = output_of([&] {
            ASSERT_TRUE(s->connect_and_login("alice", server.url()));
            ok = s->select_character("Ann");
        });
        EXPECT_FALSE(ok);
        EXPECT_TRUE(has_line(out, c.line)) << ::testing::PrintToString(out);
        // All three failures lead back to character select, the dropped connection included.
        EXPECT_EQ(s->state(), STATE_CHAR_SELECT);
        EXPECT_FALSE(s->create_error()) << "a rejected select keeps no error";
    }
}

TEST_F(FlowsTest, CreatingACharacterTakesTheFirstFreeSlotAndEntersTheWorld) {
    ScriptedServer server;
    server.expect("login")
        .send(R"({"type":"auth_ok","characters":["A","B","D"],"characterDetails":[{"name":"A","slot":1},{"name":"B","slot":2},{"name":"D","slot":4}]})")
        .expect("new_character")
        .send(R"({"type":"game_start"})");
    server.start();
    auto s = new_session();
    const auto out = output_of([&] {
        ASSERT_TRUE(s->connect_and_login("alice", server.url()));
        EXPECT_EQ(s->used_slots(), (std::set<int>{1, 2, 4}));
        // The lowest gap counts, not the number of characters plus one: with 1, 2 and 4 held the
        // answer is 3, whereas three characters plus one would give 4, which is taken.
        EXPECT_EQ(s->next_free_slot(), 3);
        // No slot is passed, so the session picks the free one itself; the 3 then shows up in both
        // the printed line and the frame.
        ASSERT_TRUE(s->select_character_new("Zed", "zombie"));
    });
    EXPECT_EQ(s->state(), STATE_IN_GAME);
    EXPECT_EQ(gs->mp_character_name, "Zed");
    EXPECT_TRUE(has_line(out, "[Net] Creating zombie character 'Zed' in slot 3 ..."));
    EXPECT_EQ(server.received("new_character").at(0).dump(),
              R"({"type":"new_character","name":"Zed","slot":3,"playstyle":"zombie"})");
}

// Only slots 1 to 5 count as held. With 1, 9 and 0 in the details, just 1 is taken and 2 is free;
// with one detail lacking a slot and another holding 2, slot 1 is free.
TEST_F(FlowsTest, FiveSlotsTakenFailLocallyAndADetailWithoutSlotHoldsNone) {
    struct Case {
        const char* what;
        const char* details;
        std::optional<int> free;
    };
    const std::vector<Case> cases = {
        {"all five taken", R"([{"slot":1},{"slot":2},{"slot":3},{"slot":4},{"slot":5}])", std::nullopt},
        {"a detail without a slot", R"([{"name":"X"},{"slot":2}])", 1},
        {"slots out of range do not count", R"([{"slot":1},{"slot":9},{"slot":0}])", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedServer server;
        // The answer carries details but no characters list, so the slots are worked out from the
        // details alone.
        server.expect("login").send(std::string(R"({"type":"auth_ok","characterDetails":)") + c.details + "}");
        server.start();
        auto s = new_session();
        output_of([&] { ASSERT_TRUE(s->connect_and_login("alice", server.url())); });
        EXPECT_EQ(s->next_free_slot(), c.free);
        if (!c.free) {
            EXPECT_FALSE(s->select_character_new("Six"));
            // The refusal is made locally but kept in the same form as one from the server, so a
            // caller reads both through create_error.
            EXPECT_EQ(s->create_error(), (ServerError{"full", "This account already has 5 characters."}));
            EXPECT_EQ(server.frames().size(), 1u) << "nothing sent but the login";
        }
    }
}

TEST_F(FlowsTest, ARejectedCreationKeepsItsReasonUntilTheNextAttempt) {
    ScriptedServer server;
    server.expect("login")
        .send(R"({"type":"auth_ok","characters":[]})")
        .expect("new_character")
        .send(R"({"type":"error","code":"name_taken","detail":"That name is taken"})");
    server.start();
    auto s = new_session();
    std::vector<std::string> out = output_of([&] {
        ASSERT_TRUE(s->connect_and_login("alice", server.url()));
        // Names slot 2 outright, while the retry below leaves out playstyle and slot and gets the
        // defaults: "human" and the first free slot, 1.
        EXPECT_FALSE(s->select_character_new("Ann", "human", 2));
    });
    EXPECT_EQ(s->create_error(), (ServerError{"name_taken", "That name is taken"}));
    EXPECT_TRUE(has_line(out, "[Net] Create rejected: name_taken " + DASH + " That name is taken"));
    // The retry gets no answer: it times out and leaves no reason.
    out = output_of([&] { EXPECT_FALSE(s->select_character_new("Bea")); });
    EXPECT_FALSE(s->create_error());
    EXPECT_TRUE(has_line(out, "[Net] Character creation timed out."));
    // back() picks the newer of the two creation frames. That the retry was sent at all shows that
    // a rejected creation leaves the session in character select.
    EXPECT_EQ(server.received("new_character").back().dump(),
              R"({"type":"new_character","name":"Bea","slot":1,"playstyle":"human"})");
}

// The server answers a deletion with a fresh auth_ok, whose lists take the place of the old ones.
// Bob keeps slot 2 and is not moved up into the freed slot 1.
TEST_F(FlowsTest, DeletingReplacesBothListsAndPrintsNothing) {
    ScriptedServer server;
    server.expect("login")
        .send(R"({"type":"auth_ok","characters":["Ann","Bob"],"characterDetails":[{"name":"Ann","slot":1},{"name":"Bob","slot":2}]})")
        .expect("delete_character")
        .send(R"({"type":"auth_ok","characters":["Bob"],"characterDetails":[{"name":"Bob","slot":2}]})")
        .expect("delete_character")
        .send(R"({"type":"error","code":"nope"})");
    server.start();
    auto s = new_session();
    output_of([&] { ASSERT_TRUE(s->connect_and_login("alice", server.url())); });
    std::vector<std::string> out = output_of([&] { EXPECT_TRUE(s->delete_character("Ann")); });
    EXPECT_TRUE(out.empty()) << ::testing::PrintToString(out);
    EXPECT_EQ(s->characters(), (std::vector<std::string>{"Bob"}));
    EXPECT_EQ(s->character_details(), (std::vector<CharacterDetail>{{"Bob", 2, std::nullopt}}));
    EXPECT_EQ(s->state(), STATE_CHAR_SELECT);
    EXPECT_EQ(server.received("delete_character").at(0).dump(), R"({"type":"delete_character","name":"Ann"})");
    // A refused deletion leaves the lists as they were and prints nothing, so the false result is
    // the sign of failure checked here.
    out = output_of([&] { EXPECT_FALSE(s->delete_character("Bob")); });
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(s->characters(), (std::vector<std::string>{"Bob"}));
}

}  // namespace
