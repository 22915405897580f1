#include <gtest/gtest.h>

#include <iterator>

#include <string>
#include <utility>
#include <vector>

#include "utils/ordered_map.h"

namespace {

using Map = OrderedMap<std::string, int>;

std::vector<std::pair<std::string, int>> entries(const Map& m) { return {m.begin(), m.end()}; }

// Every key is found at its entry after any mix of appends, in-place stores and erasures.
void expect_index_holds(const Map& m) {
    for (auto it = m.begin(); it != m.end(); ++it) {
        ASSERT_TRUE(m.contains(it->first)) << it->first;
        EXPECT_EQ(m.find(it->first), it) << it->first;
    }
}

TEST(OrderedMap, KeepsTheOrderKeysWereFirstStoredThroughStoresAndErasures) {
    Map m;
    for (const char* k : {"c", "a", "d", "b", "e"}) m[k] = static_cast<int>(m.size());
    m.insert_or_assign("a", 10);  // in place
    EXPECT_EQ(m.erase("d"), 1u);
    EXPECT_EQ(m.erase("zz"), 0u);
    m["f"] = 5;
    EXPECT_EQ(entries(m), (std::vector<std::pair<std::string, int>>{{"c", 0}, {"a", 10}, {"b", 3}, {"e", 4}, {"f", 5}}));
    expect_index_holds(m);
    EXPECT_EQ(m.find("d"), m.end());
    EXPECT_EQ(m.count("d"), 0u);

    const auto next = m.erase(m.find("c"));
    EXPECT_EQ(next->first, "a");
    expect_index_holds(m);
    m.clear();
    EXPECT_TRUE(m.empty());
    EXPECT_FALSE(m.contains("a"));
}

TEST(OrderedMap, EraseIfSeesEachEntryOnceInOrderAndKeepsTheRestFindable) {
    struct Case {
        const char* what;
        std::vector<bool> remove;  // per entry, in order
    };
    const std::vector<Case> cases = {
        {"none", {false, false, false, false, false, false}},
        {"all", {true, true, true, true, true, true}},
        {"every other", {true, false, true, false, true, false}},
        {"the first", {true, false, false, false, false, false}},
        {"the last two", {false, false, false, false, true, true}},
    };
    for (const Case& c : cases) {
        Map m;
        for (int i = 0; i < static_cast<int>(c.remove.size()); ++i) m["k" + std::to_string(i)] = i;
        std::vector<int> seen;
        const std::size_t removed = m.erase_if([&](std::pair<std::string, int>& e) {
            seen.push_back(e.second);
            return c.remove[static_cast<std::size_t>(e.second)];
        });
        EXPECT_EQ(seen, (std::vector<int>{0, 1, 2, 3, 4, 5})) << c.what;
        std::vector<int> kept;
        for (const auto& [k, v] : m) kept.push_back(v);
        std::vector<int> expected;
        for (int i = 0; i < 6; ++i)
            if (!c.remove[static_cast<std::size_t>(i)]) expected.push_back(i);
        EXPECT_EQ(kept, expected) << c.what;
        EXPECT_EQ(removed, 6 - expected.size()) << c.what;
        expect_index_holds(m);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(m.contains("k" + std::to_string(i)), !c.remove[static_cast<std::size_t>(i)]) << c.what << i;
        m["new"] = 99;  // appended after the survivors
        EXPECT_EQ(std::prev(m.end())->first, "new") << c.what;
        expect_index_holds(m);
    }
}

}  // namespace
