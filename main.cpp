// The program's entry: binds the modules, opens the crash log, then starts the game.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "config.h"
#include "game.h"
#include "game_state.h"
#include "modules.h"
#include "platform/threads.h"
#include "registry.h"
#include "systems/blackbox.h"
#include "systems/hrtf.h"
#include "systems/i18n.h"
#include "systems/speech.h"
#include "systems/usersettings.h"

namespace {

registry::Store& program_registry() {
    static registry::Store store;
    return store;
}

// Loads and checks every required extension library. A missing or mismatched one ends the program
// at once, before anything else has started.
void bind_modules() {
    auto& r = program_registry();
    registry::bind(&r);
    modules::register_program_tables(r);
    try {
        modules::bind_extensions(r, config::APP_PATH + "/_internal");
    } catch (const registry::TableError& e) {
        std::fprintf(stderr, "[Modules] Cannot start: %s\n", e.what());
        std::exit(1);
    }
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
    hrtf::configure_alsoft();  // changes the environment: before any thread starts
    bind_modules();
    platform::set_thread_name("main");
    blackbox::open_crash_log();
    const std::vector<std::string> args(argv + 1, argv + argc);
    return blackbox::run_guarded([&args] {
        blackbox::run_test_fault_hook();
        return game_main(args);
    });
}
