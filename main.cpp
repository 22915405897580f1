// The program's entry: binds the modules, opens the crash log, then starts the game.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "game.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "platform/threads.h"
#include "registry.h"
#include "systems/blackbox.h"
#include "systems/haptics.h"
#include "systems/hrtf.h"
#include "systems/map.h"
#include "systems/i18n.h"
#include "systems/speech.h"
#include "systems/usersettings.h"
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
    r.add("speech", &speech::api());
    r.add("i18n", &i18n::api());
    r.add("haptics", &haptics::api());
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

// Start-up: speech, the settings and the language, the command line, then the game, which ends the
// process through its shutdown. Returns only when the player leaves before play.
int game_main(const std::vector<std::string>& args) {
    speech::init_speech();
    usersettings::load();
    i18n::set_language(gs->language);  // a catalogue that cannot be used leaves the language as it was
    const CommandLine command_line = parse_command_line(args);
    if (!command_line.offline) {
        std::printf("[Start] The start menu and the login are not built yet; start with --offline to play.\n");
        return 0;
    }
    Game game(nullptr);
    game.run();
}

}  // namespace

int main(int argc, char** argv) {
    config::init(config::running_program_folder());
    bind_modules();
    platform::set_thread_name("main");
    blackbox::open_crash_log();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return blackbox::run_guarded([&args] {
        blackbox::run_test_fault_hook();
        return game_main(args);
    });
}
