/*
 * Checks that a registry hands out function tables by module name, refuses tables that are absent
 * or out of date, and does not serve stale ones from its cache. Tables go into a store by address,
 * the store is bound as the current registry, and the free lookup functions then search whatever
 * is bound. The binding is shared by the whole process, so each test that changes it puts the
 * earlier one back.
 */
#include "registry.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

struct DemoApi {
    static constexpr std::uint32_t VERSION = 3;
    // Size and version fill themselves in, so a test table sets only its function pointer.
    std::uint32_t size = sizeof(DemoApi);
    std::uint32_t version = VERSION;
    int (*answer)();
};

int forty_two() { return 42; }

struct BoundRegistry : ::testing::Test {
    void SetUp() override {
        saved = registry::current();
        registry::bind(&store);
    }
    // Runs before the fixture's members are destroyed, so the binding does not outlive the store.
    void TearDown() override { registry::bind(saved); }
    registry::Store store;
    registry::Registry* saved = nullptr;
};

TEST_F(BoundRegistry, FindsATableByModuleName) {
    // Static, because the store is given only the table's address.
    static const DemoApi table{.answer = &forty_two};
    store.add("demo", &table);
    EXPECT_EQ(registry::require<DemoApi>("demo").answer(), 42);
    EXPECT_EQ(registry::table<DemoApi>("demo").answer(), 42);
}

TEST_F(BoundRegistry, RefusesMissingAndStaleTablesWithAClearMessage) {
    // The store is still empty and has no loader, so the lookup must throw.
    EXPECT_THROW(registry::require<DemoApi>("demo"), registry::TableError);

    struct OldApi {  // a library built against an older, shorter table
        std::uint32_t size = 8;
        std::uint32_t version = 2;
    };
    static const OldApi old;
    store.add("demo", &old);
    try {
        registry::require<DemoApi>("demo");
        FAIL() << "a stale table was accepted";
    } catch (const registry::TableError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find("demo"), std::string::npos) << msg;
        EXPECT_NE(msg.find("version 2"), std::string::npos) << msg;
        EXPECT_NE(msg.find("version 3"), std::string::npos) << msg;
    }
}

TEST_F(BoundRegistry, CachedLookupsFollowANewTable) {
    static const DemoApi first{.answer = &forty_two};
    static const DemoApi second{.answer = [] { return 7; }};
    store.add("demo", &first);
    EXPECT_EQ(registry::table<DemoApi>("demo").answer(), 42);
    // Adding under a name already in use replaces its table: the answer goes from 42 to 7.
    store.add("demo", &second);
    EXPECT_EQ(registry::table<DemoApi>("demo").answer(), 7);
}

TEST_F(BoundRegistry, LoadsAMissingModuleOnFirstUseOnce) {
    static const DemoApi table{.answer = &forty_two};
    std::vector<std::string> asked;
    store.set_loader([&](std::string_view name) {
        asked.emplace_back(name);
        if (name == "lazy") store.add("lazy", &table);
    });
    EXPECT_EQ(registry::require<DemoApi>("lazy").answer(), 42);
    EXPECT_EQ(registry::require<DemoApi>("lazy").answer(), 42);
    EXPECT_THROW(registry::require<DemoApi>("absent"), registry::TableError);
    // Two requests for "lazy" reach the loader once, as the first adds the table; "absent" is
    // asked for, stays missing and throws.
    EXPECT_EQ(asked, (std::vector<std::string>{"lazy", "absent"}));
}

TEST_F(BoundRegistry, LoadingAFileThatIsNotALibraryNamesTheFile) {
    registry::Store s;
    try {
        registry::load_extension(s, "/nonexistent-folder", "sound");
        FAIL();
    } catch (const registry::TableError& e) {
        EXPECT_NE(std::string(e.what()).find("/nonexistent-folder/sound.so"), std::string::npos) << e.what();
    }
}

}  // namespace

namespace {

int seven() { return 7; }

TEST(RegistryCache, ANewRegistryAtAnOldAddressIsLookedUpAfresh) {
    static const DemoApi first{.answer = &forty_two};
    static const DemoApi second{.answer = &seven};
    registry::Registry* saved = registry::current();
    // Raw storage puts both stores at one address, which two ordinary locals would not guarantee;
    // each needs an explicit destructor call.
    alignas(registry::Store) unsigned char storage[sizeof(registry::Store)];
    {
        auto* a = new (storage) registry::Store;
        a->add("demo", &first);
        registry::bind(a);
        EXPECT_EQ(registry::table<DemoApi>("demo").answer(), 42);
        a->~Store();
    }
    {
        // Same address, same number of tables: the cached table of the old one must not be returned.
        auto* b = new (storage) registry::Store;
        b->add("demo", &second);
        registry::bind(b);
        EXPECT_EQ(registry::table<DemoApi>("demo").answer(), 7);
        b->~Store();
    }
    registry::bind(saved);
}

}  // namespace
