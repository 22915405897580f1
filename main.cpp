// The program's entry: binds the modules, then starts the game.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "platform/threads.h"
#include "registry.h"
#include "systems/blackbox.h"
#include "systems/hrtf.h"
#include "systems/map.h"
#include "systems/volume_overrides.h"
#include "utils/math.h"

namespace {

// The extension modules the program binds when it starts; without any of them it does not start.
constexpr const char* REQUIRED_EXTENSIONS[] = {"sound", "weapons", "player", "radar", "hordevox", "crowdvox"};
// Bound on first use (the first game start or the first frame of the game loop).
constexpr const char* LAZY_EXTENSIONS[] = {"stamina"};

registry::Store& program_registry() {
    static registry::Store store;
    return store;
}

// The program's own tables that extension modules use.
void register_program_tables(registry::Store& r) {
    r.add("game_state", &game_state::api());
    r.add("config", &config::api());
    r.add("math", &math::api());
    r.add("inventory", &inventory::api());
    r.add("volume_overrides", &volume_overrides::api());
    r.add("hrtf", &hrtf::api());
    r.add("map", &map::api());
}

// Loads and checks every required extension library. A missing or mismatched one ends the program
// at once, before anything else has started.
void bind_modules() {
    auto& r = program_registry();
    registry::bind(&r);
    register_program_tables(r);
    const std::string internal = config::APP_PATH + "/_internal";
    try {
        for (const char* name : REQUIRED_EXTENSIONS) registry::load_extension(r, internal, name);
    } catch (const registry::TableError& e) {
        std::fprintf(stderr, "[Modules] Cannot start: %s\n", e.what());
        std::exit(1);
    }
    r.set_loader([internal](std::string_view name) {
        for (const char* lazy : LAZY_EXTENSIONS)
            if (name == lazy) registry::load_extension(program_registry(), internal, name);
    });
}

}  // namespace

int main(int, char**) {
    config::init(config::running_program_folder());
    bind_modules();
    platform::set_thread_name("main");
    blackbox::open_crash_log();
    return blackbox::run_guarded([] {
        blackbox::run_test_fault_hook();
        std::printf("Tarrowby 2: the modules are bound; the game itself is not built yet.\n");
        return 0;
    });
}
