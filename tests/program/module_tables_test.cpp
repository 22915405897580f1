// Every entry of every module's real table is set: the program's own tables as the program registers
// them, and the built extension libraries' tables as each library registers its own from _internal/.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "combat/weapons/weapons.h"
#include "config.h"
#include "entities/crowdvox/crowdvox.h"
#include "entities/fire_sounds.h"
#include "entities/hordevox/hordevox.h"
#include "entities/player/player.h"
#include "entities/player_sounds.h"
#include "entities/prey_sounds.h"
#include "entities/truck_ride.h"
#include "entities/truck_sounds.h"
#include "game_services.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "modules.h"
#include "network/websocket/websocket.h"
#include "platform/window_image.h"
#include "registry.h"
#include "support/harness.h"
#include "support/table_entries.h"
#include "systems/ambient.h"
#include "systems/beacon_keys.h"
#include "systems/blackbox.h"
#include "systems/gamepad.h"
#include "systems/haptics.h"
#include "systems/health_sounds.h"
#include "systems/hrtf.h"
#include "systems/i18n.h"
#include "systems/keyconfig.h"
#include "systems/map.h"
#include "systems/music.h"
#include "systems/radar/radar.h"
#include "systems/renderer.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "systems/stamina/stamina.h"
#include "systems/tracker.h"
#include "systems/usersettings.h"
#include "systems/volume_overrides.h"
#include "systems/world_clock.h"
#include "systems/world_random.h"
#include "ui/safezone_menu.h"
#include "utils/math.h"

namespace {

// Pairs a registry name with a check for that module. Each table has its own C++ type, so a plain
// function pointer hides the type and lets unlike tables sit in one list and be walked by one
// loop.
struct Module {
    std::string_view name;
    std::vector<std::size_t> (*empty)(std::string_view name);  // the empty entries of its registered table
};

// Builds the entry for one module. Api exists only at compile time, so it is baked into a lambda;
// the lambda captures nothing, which is what lets it convert to the plain pointer in Module, and
// it takes the name as an argument for the same reason.
template <class Api>
Module module(std::string_view name) {
    // The lookup runs when the check is called, not when the entry is made, so a list may be built
    // before its tables are registered. It searches whichever registry is bound at that moment.
    return {name, [](std::string_view n) { return tbtest::empty_entries(registry::require<Api>(n)); }};
}

// Type and name are given separately, so each entry must pair a table's type with the name it is
// registered under: platform::window_image goes by "window_image". Nothing compares this list with
// what register_program_tables adds, so a new program table is checked once it is entered here.
const std::vector<Module>& program_modules() {
    static const std::vector<Module> list{
        module<game_state::Api>("game_state"), module<config::Api>("config"),
        module<math::Api>("math"),             module<inventory::Api>("inventory"),
        module<volume_overrides::Api>("volume_overrides"),
        module<hrtf::Api>("hrtf"),             module<map::Api>("map"),
        module<speech::Api>("speech"),         module<i18n::Api>("i18n"),
        module<haptics::Api>("haptics"),
        module<world_clock::Api>("world_clock"),   module<world_random::Api>("world_random"),
        // The tables the game object calls.
        module<ambient::Api>("ambient"),           module<keyconfig::Api>("keyconfig"),
        module<gamepad::Api>("gamepad"),           module<blackbox::Api>("blackbox"),
        module<tracker::Api>("tracker"),           module<safezone_menu::Api>("safezone_menu"),
        module<renderer::Api>("renderer"),         module<usersettings::Api>("usersettings"),
        module<music::Api>("music"),               module<health_sounds::Api>("health_sounds"),
        module<beacon_keys::Api>("beacon_keys"),   module<truck_ride::Api>("truck_ride"),
        module<fire_sounds::Api>("fire_sounds"),   module<player_sounds::Api>("player_sounds"),
        module<prey_sounds::Api>("prey_sounds"),   module<truck_sounds::Api>("truck_sounds"),
        module<game_services::Api>("game_services"), module<platform::window_image::Api>("window_image"),
    };
    return list;
}

// Unlike the program's list, this one is compared by name with the libraries the program binds, so
// a library without an entry fails the test.
const std::vector<Module>& extension_modules() {
    static const std::vector<Module> list{
        module<sound::Api>("sound"),       module<weapons::Api>("weapons"),   module<player::Api>("player"),
        module<radar::Api>("radar"),       module<hordevox::Api>("hordevox"), module<crowdvox::Api>("crowdvox"),
        module<stamina::Api>("stamina"),   module<websocket::Api>("websocket"),
    };
    return list;
}

// Gives each test a registry of its own, already holding the program's tables.
struct ModuleTables : ::testing::Test {
    void SetUp() override {
        saved = registry::current();
        registry::bind(&store);
        modules::register_program_tables(store);
    }
    // Puts the earlier registry back while store still exists; otherwise the binding would point
    // at a destroyed member once the fixture is gone.
    void TearDown() override { registry::bind(saved); }

    // A failed lookup ends the loop at that module, because ASSERT returns from this function;
    // empty entries only record a failure, so the modules after it are still checked.
    void expect_no_empty_entry(const std::vector<Module>& list) {
        for (const Module& m : list) {
            std::vector<std::size_t> empty;
            ASSERT_NO_THROW(empty = m.empty(m.name)) << m.name;
            // Positions count the table's members from 0 (`size`), in the order its header declares them.
            EXPECT_TRUE(empty.empty()) << "module '" << m.name << "' leaves members empty at positions "
                                       << ::testing::PrintToString(empty);
        }
    }

    registry::Store store;
    registry::Registry* saved = nullptr;
};

TEST_F(ModuleTables, TheProgramsOwnTablesHaveNoEmptyEntry) { expect_no_empty_entry(program_modules()); }

TEST_F(ModuleTables, EveryExtensionLibraryRegistersATableWithNoEmptyEntry) {
    // Every library the program binds is checked here.
    std::vector<std::string_view> bound(std::begin(modules::REQUIRED_EXTENSIONS),
                                        std::end(modules::REQUIRED_EXTENSIONS));
    // Required and lazily loaded libraries go into one list, so both kinds must have an entry.
    bound.insert(bound.end(), std::begin(modules::LAZY_EXTENSIONS), std::end(modules::LAZY_EXTENSIONS));
    for (std::string_view name : bound) {
        EXPECT_TRUE(std::ranges::any_of(extension_modules(), [&](const Module& m) { return m.name == name; }))
            << "no check for the library '" << name << "'";
    }

    // The comparison above reads names alone; the tables are looked up only after this call.
    modules::bind_extensions(store, (tbtest::built_game_dir() / "_internal").string());
    expect_no_empty_entry(extension_modules());
}

TEST(TableEntries, NamesThePositionsOfEmptyPointerMembersAndIgnoresConstants) {
    // A table of the map's shape: constants (one of them a pointer) before its functions.
    static const map::Api table{.pass_void = 0, .pass_ground = 0, .pass_wall = 0, .pass_air = 0, .pass_water = 0,
                                .crossing_zone = nullptr, .floor_passability = &map::floor_passability,
                                .floor_tile_sound = nullptr, .floor_zone1_name = &map::floor_zone1_name,
                                .floor_tile_color = &map::floor_tile_color, .floor_pad_at = &map::floor_pad_at,
                                .resolve_floor_move = &map::resolve_floor_move, .get_tile_at = &map::get_tile_at,
                                .get_tile_passability = &map::get_tile_passability,
                                .get_tile_sound = nullptr, .load_and_apply_map = &map::load_and_apply_map,
                                .refresh_beacons = &map::refresh_beacons, .world_tile = &map::world_tile};
    // The initializer names 18 of the 20 members. An unnamed one still takes up a position, so
    // positions cannot be read off by counting the initializer's entries.
    EXPECT_EQ(tbtest::member_count<map::Api>(), 20u);
    // Five numbers fill 0 to 4, crossing_zone is 5 and floor_passability 6, so the null
    // floor_tile_sound is 7. Position 9 is a member the initializer leaves out, and get_tile_sound
    // is 16. The null crossing_zone is not reported, being a constant.
    EXPECT_EQ(tbtest::empty_entries(table), (std::vector<std::size_t>{7, 9, 16}));
}

}  // namespace
