// The reader of server frames: typed reads with their defaults, the failures a handler reports,
// document order, and the limits that refuse hostile frames before they take the stack or the heap.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "network/message.h"

namespace {

using network::BadMessage;
using network::Message;
using network::Value;

TEST(Message, TypedReadsAndTheirDefaults) {
    const Message m = Message::from(
        R"({"type":"t","i":7,"f":2.9,"neg":-2.9,"s":"txt","b":true,"n":null,"big":1e300,"list":[1,2],"obj":{"a":1}})");
    EXPECT_EQ(m.type(), "t");
    EXPECT_EQ(m["i"].integer(), 7);
    EXPECT_DOUBLE_EQ(m["i"].num(), 7.0);
    EXPECT_EQ(m["f"].integer(), 2) << "a fraction is cut toward zero";
    EXPECT_EQ(m["neg"].integer(), -2);
    EXPECT_EQ(m["s"].str(), "txt");
    EXPECT_TRUE(m["b"].boolean());
    // Absent and null both give the fallback.
    EXPECT_EQ(m["missing"].int_or(5), 5);
    EXPECT_EQ(m["n"].int_or(5), 5);
    EXPECT_EQ(m["n"].str_or("d"), "d");
    EXPECT_EQ(m["missing"].boolean_or(true), true);
    EXPECT_EQ(m["list"].size(), 2u);
    EXPECT_EQ(m["list"].at(1).integer(), 2);
    // The list has indices 0 and 1, so index 2 is one past its end; such a read yields an absent
    // value instead of throwing.
    EXPECT_FALSE(m["list"].at(2).present());
    EXPECT_EQ(m["obj"]["a"].integer(), 1);
    EXPECT_FALSE(m["s"]["a"].present()) << "a member of a non-object is absent";
}

TEST(Message, WrongTypesAndRangesThrowWithTheFieldNamed) {
    const Message m = Message::from(R"({"type":"t","x":"12","big":1e300,"n":null,"huge":3000000000})");
    struct Case {
        const char* what;
        std::function<void()> read;
        std::string message;
    };
    // Each read captures the message by reference and runs only in the loop below, so the message
    // has to outlive this table. A fallback covers absence and null alone: text still throws from
    // num_or, and 3000000000 still throws from int_or because it is above 2147483647.
    const std::vector<Case> cases = {
        {"text for a number", [&] { (void)m["x"].num(); }, "\"x\" is a text, expected a number"},
        {"text for a number with a fallback", [&] { (void)m["x"].num_or(0); }, "\"x\" is a text, expected a number"},
        {"a missing field that is needed", [&] { (void)m["y"].num(); }, "\"y\" is absent, expected a number"},
        {"null where a value is needed", [&] { (void)m["n"].str(); }, "\"n\" is null, expected a text"},
        {"beyond a whole number's range", [&] { (void)m["big"].integer(); }, "\"big\" is a number, expected a whole number in range"},
        {"beyond an int's range", [&] { (void)m["huge"].int_or(0); }, "\"huge\" is a number, expected a whole number in range"},
        {"a list expected", [&] { m["x"].for_each([](const Value&) {}); }, "\"x\" is a text, expected a list"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The exact text is compared, so the exception is caught by hand. A read that returns
        // normally reaches the explicit failure, and an exception of another type passes this
        // handler and fails the test.
        try {
            c.read();
            ADD_FAILURE() << "no failure";
        } catch (const BadMessage& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(Message, FieldsComeInTheFramesOrderAndTheFirstOfANameWins) {
    const Message m = Message::from(R"({"type":"t","z":1,"a":2,"m":3,"a":4})");
    std::vector<std::string> keys;
    // The key arrives as a view, so it is copied into a string that does not depend on the
    // message's storage.
    m.root().for_each_field([&](std::string_view k, const Value&) { keys.emplace_back(k); });
    EXPECT_EQ(keys, (std::vector<std::string>{"type", "z", "a", "m", "a"}));
    EXPECT_EQ(m["a"].integer(), 2);
    // The iteration above reports both fields named "a", but the conversion keeps just the first,
    // with value 2. It also keeps "z" ahead of "a", an order that the library's default sorted
    // object would lose.
    EXPECT_EQ(m.root().to_json().dump(), R"({"type":"t","z":1,"a":2,"m":3})");
}

TEST(Message, PickFindsEachKeyAsTheIndexDoes) {
    // Names that share their first 8 bytes, that end where another goes on, the empty name, a name
    // longer than 8 bytes, a repeated name and the fields in another order than the keys.
    const Message m = Message::from(
        R"({"burrowedX":1,"burrowed":2,"b":3,"bu":4,"":5,"a_long_key_name":6,"burrowed":7,"x":"t"})");
    // The last two names differ only in their final byte, after the shared start "a_long_k", so
    // comparing the first 8 bytes cannot tell them apart. The very last one is not in the frame.
    static constexpr std::array<Value::Key, 8> keys = {"x",  "b",  "burrowed",        "burrowedX",
                                                       "",   "bu", "a_long_key_name", "a_long_key_namf"};
    // Results line up with the keys by position: picked[k] is the answer for keys[k], whatever the
    // order of the fields.
    const auto picked = m.root().pick(keys);
    for (std::size_t k = 0; k < keys.size(); ++k) {
        SCOPED_TRACE(std::string(keys[k].name));
        // Lookup by name serves as the reference, for absent fields too. Comparing where() as well
        // checks that an error would point at the same place whichever way the value was fetched.
        const Value expected = m[keys[k].name];
        ASSERT_EQ(picked[k].present(), expected.present());
        EXPECT_EQ(picked[k].json(), expected.json());
        EXPECT_EQ(picked[k].where(), expected.where());
    }
    // The loop proves only that both lookups agree; this pins the value itself, 2 rather than the
    // later 7.
    EXPECT_EQ(picked[2].integer(), 2) << "the first of a repeated name";
    EXPECT_FALSE(picked[7].present());
    try {
        (void)picked[7].num();
        ADD_FAILURE() << "no failure";
    } catch (const BadMessage& e) {
        EXPECT_STREQ(e.what(), "\"a_long_key_namf\" is absent, expected a number");
    }
    const auto none = m["x"].pick(keys);
    EXPECT_FALSE(none[0].present()) << "a text has no members";
}

TEST(Message, TypeIsEmptyForAnythingButAnObjectWithATextType) {
    // Top-level lists, texts and numbers parse as messages as well. A numeric type gives an empty
    // string here, although reading a field of the wrong kind with str() throws.
    for (const char* text : {R"([1,2])", R"("tick")", R"({"type":5})", R"({})", "7"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(Message::from(text).type(), "");
    }
}

// Builds balanced empty lists, so nested(3) is "[[[]]]": valid JSON at any depth, which leaves
// depth as the sole ground for refusal.
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Message, HostileFramesAreRefusedWithAReason) {
    struct Case {
        const char* what;
        std::string text;
        bool parses;
        std::string reason_part;
    };
    // An empty reason part means that any non-empty reason will do. The oversized frame is a valid
    // empty list padded with spaces, 4194304 plus two brackets, so nothing but its size can refuse
    // it.
    const std::vector<Case> cases = {
        {"not JSON", "{\"type\":", false, ""},
        {"trailing garbage", R"({"type":"x"} junk)", false, ""},
        {"nesting at the limit", nested(static_cast<int>(network::MAX_DEPTH)), true, ""},
        {"one level past the limit", nested(static_cast<int>(network::MAX_DEPTH) + 1), false, "too deep"},
        {"80,000 levels (would exhaust a recursive parser's stack)", nested(80000), false, "too deep"},
        {"larger than the cap", "[" + std::string(network::MAX_FRAME_BYTES, ' ') + "]", false,
         "is larger than the limit of 4194304 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Declared afresh for each case, so a reason left by an earlier refusal cannot satisfy a
        // later check.
        std::string error;
        const auto m = Message::parse(c.text, &error);
        EXPECT_EQ(m.has_value(), c.parses) << error;
        if (!c.parses) {
            EXPECT_FALSE(error.empty());
        }
        if (!c.reason_part.empty()) {
            EXPECT_NE(error.find(c.reason_part), std::string::npos) << error;
        }
    }
}

TEST(Message, ValuesStayValidWhenTheMessageMoves) {
    Message a = Message::from(R"({"type":"chat","text":"hello"})");
    std::vector<Message> queue;
    queue.push_back(std::move(a));
    queue.push_back(Message::from(R"({"type":"x"})"));  // the vector reallocates
    // The first message has changed address since it was parsed, so these reads fail if values
    // depend on where the message object itself lives.
    EXPECT_EQ(queue[0]["text"].str(), "hello");
    EXPECT_EQ(queue[0].type(), "chat");
}

// Documents of ended messages are parsed into again: a message that is still alive keeps its values
// however many frames are parsed after it, of whatever size, on whichever thread, and a message
// assigned over hands its old document back without disturbing the new one.
TEST(Message, LiveMessagesKeepTheirValuesWhileLaterFramesReuseDocuments) {
    const auto frame = [](int i) {
        // Every third frame large, so documents of every size are handed back and taken again.
        const std::string pad(i % 3 == 0 ? 300'000 : 10, 'x');
        return R"({"type":"t)" + std::to_string(i) + R"(","n":)" + std::to_string(i) + R"(,"pad":")" + pad + R"("})";
    };
    std::vector<Message> alive;
    // Each round appends two messages: index 2i from this thread and index 2i + 1 from the helper
    // thread. The checks after the loop rely on that layout.
    for (int i = 0; i < 40; ++i) {
        alive.push_back(Message::from(frame(i)));
        // The numbers run on from 100 without repeats, and the third of each trio is divisible by
        // 3, so every round ends two small documents and one large one.
        for (int k = 0; k < 3; ++k) (void)Message::from(frame(100 + i * 3 + k));  // ended at once
        // Joining at once keeps the vector from being touched by two threads together, while the
        // message still outlives the thread that parsed it.
        std::thread([&] { alive.push_back(Message::from(frame(1000 + i))); }).join();
        // Two from the end is the message this thread appended in the current round. In round 1
        // that is index 2, where a small document gives way to a large one, since 2001 is
        // divisible by 3.
        if (i % 2) alive[alive.size() - 2] = Message::from(frame(2000 + i));
    }
    for (std::size_t j = 0; j < alive.size(); ++j) {
        const int i = static_cast<int>(j / 2);
        // Recovers the number each slot was last given: index 2 holds 2001 (round 1, assigned
        // over), index 3 holds 1001 (helper thread) and index 4 holds 2 (round 2, left alone).
        const int n = j % 2 ? 1000 + i : (i % 2 ? 2000 + i : i);
        SCOPED_TRACE(j);
        EXPECT_EQ(alive[j].type(), "t" + std::to_string(n));
        EXPECT_EQ(alive[j]["n"].integer(), n);
        EXPECT_EQ(alive[j]["pad"].str(), std::string(n % 3 == 0 ? 300'000 : 10, 'x'));
    }
}

}  // namespace
