#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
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

// Every operation against a plain list of pairs doing the same, over thousands of seeded random
// steps: stores, erasures by key and by iterator (far enough for runs of erased places to join and for
// the places to be dropped), passes of erase_if, clears. After each step the entries, walked forwards
// and backwards, are the list's; every key is found at its entry; what erase(iterator) returns is the
// entry after the erased one.
TEST(OrderedMap, EveryOperationMatchesAPlainListOfPairs) {
    using Ref = std::vector<std::pair<std::string, int>>;
    for (const unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        Map m;
        Ref ref;
        for (int step = 0; step < 4000; ++step) {
            const std::string key = "k" + std::to_string(rng() % 200);
            const auto in_ref = std::find_if(ref.begin(), ref.end(), [&](const auto& e) { return e.first == key; });
            const unsigned op = rng() % 100;
            std::string what;
            if (op < 45) {
                what = "store " + key;
                m[key] = step;
                if (in_ref == ref.end()) ref.emplace_back(key, step);
                else in_ref->second = step;
            } else if (op < 75) {
                what = "erase " + key;
                EXPECT_EQ(m.erase(key), in_ref == ref.end() ? 0u : 1u) << what;
                if (in_ref != ref.end()) ref.erase(in_ref);
            } else if (op < 97) {
                if (ref.empty()) continue;
                const std::size_t at = rng() % ref.size();
                what = "erase at " + ref[at].first;
                const auto next = m.erase(m.find(ref[at].first));
                ref.erase(ref.begin() + static_cast<std::ptrdiff_t>(at));
                if (at == ref.size()) {
                    EXPECT_EQ(next, m.end()) << what;
                } else {
                    ASSERT_NE(next, m.end()) << what;
                    EXPECT_EQ(next->first, ref[at].first) << what;
                }
            } else if (op < 99) {
                const int mod = 2 + static_cast<int>(rng() % 4);
                what = "erase_if every " + std::to_string(mod);
                const auto hit = [mod](const auto& e) { return e.second % mod == 0; };
                const std::size_t expected = static_cast<std::size_t>(std::count_if(ref.begin(), ref.end(), hit));
                EXPECT_EQ(m.erase_if(hit), expected) << what;
                std::erase_if(ref, hit);
            } else {
                what = "clear";
                m.clear();
                ref.clear();
            }
            ASSERT_EQ(m.size(), ref.size()) << what << " (seed " << seed << ", step " << step << ")";
            ASSERT_EQ(entries(m), ref) << what << " (seed " << seed << ", step " << step << ")";
            Ref backwards;
            for (auto it = m.end(); it != m.begin();) backwards.push_back(*--it);
            std::reverse(backwards.begin(), backwards.end());
            ASSERT_EQ(backwards, ref) << what << " (seed " << seed << ", step " << step << ")";
            expect_index_holds(m);
        }
    }
}

// Erasing entries one at a time, from the front, the back or every other one, leaves the map's stored
// places within twice its entries (plus the one being erased), so erasures cost constant time each on
// average; compacting then makes an entry's place its rank.
TEST(OrderedMap, ErasedPlacesAreDroppedOnceTheyOutnumberTheEntries) {
    struct Case {
        const char* what;
        std::vector<int> order;  // keys erased, in this order
    };
    constexpr int N = 20000;
    std::vector<int> front, back, every_other;
    for (int i = 0; i < N / 2; ++i) front.push_back(i);
    for (int i = N - 1; i >= N / 2; --i) back.push_back(i);
    for (int i = 0; i < N; i += 2) every_other.push_back(i);
    for (const Case& c : {Case{"front first", front}, Case{"back first", back}, Case{"every other", every_other}}) {
        OrderedMap<int, int> m;
        for (int i = 0; i < N; ++i) m[i] = i;
        for (const int key : c.order) {
            ASSERT_EQ(m.erase(key), 1u) << c.what << " " << key;
            EXPECT_LE(m.places(), 2 * m.size() + 1) << c.what;
        }
        EXPECT_EQ(m.size(), static_cast<std::size_t>(N / 2)) << c.what;
        m.compact();
        EXPECT_EQ(m.places(), m.size()) << c.what;
        std::size_t rank = 0;
        for (auto it = m.begin(); it != m.end(); ++it, ++rank) {
            ASSERT_EQ(m.place(it), rank) << c.what;
            ASSERT_EQ(m.find(it->first), it) << c.what;
        }
    }
}

}  // namespace
