// The program's entry: binds the modules, opens the crash log, then starts the game.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <SDL.h>

#include "config.h"
#include "game.h"
#include "game_state.h"
#include "modules.h"
#include "network/session.h"
#include "platform/threads.h"
#include "registry.h"
#include "systems/beacon_storage.h"
#include "systems/blackbox.h"
#include "systems/hrtf.h"
#include "systems/i18n.h"
#include "systems/keyconfig.h"
#include "systems/speech.h"
#include "systems/updater.h"
#include "systems/usersettings.h"
#include "systems/voice.h"
#include "systems/volume_overrides.h"
#include "ui/account_entry.h"
#include "ui/char_select.h"
#include "ui/fonts.h"
#include "ui/launch_window.h"
#include "ui/menu_draw.h"
#include "ui/start_menu.h"
#include "utils/console.h"
#include "utils/files.h"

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
        console::errorf("[Modules] Cannot start: %s", e.what());
        std::exit(1);
    }
}

// How long the program waits after a failed "--account" login before it ends, so the player hears why.
constexpr std::chrono::seconds AUTH_FAILED_WAIT{3};

// (the session, "") when a character entered the game; (none, "update_required"), (none, "failed") or
// (none, "cancelled": the player left the character screen, or its connection was lost, which it has
// said) otherwise. A session left behind is closed, not dropped with its socket open.
std::pair<std::unique_ptr<GameSession>, std::string> do_auth(const std::string& account) {
    std::unique_ptr<GameSession> session = create_session();
    if (!session->connect_and_login(account)) {
        const auto error = session->login_error();
        session->disconnect();
        // The session has already spoken the server's word on an out-of-date build.
        if (error && error->first == "update_required") return {nullptr, "update_required"};
        if (!error)
            speech::say_outcome(i18n::t("main.server_unreachable",
                                        "Could not reach the server. Check your connection and try again."));
        return {nullptr, "failed"};
    }
    if (!char_select::choose_character(*session)) {
        session->disconnect();
        return {nullptr, "cancelled"};
    }
    return {std::move(session), ""};
}

// How long start-up lets "out of date" be heard before the start menu speaks again.
constexpr std::chrono::seconds OUT_OF_DATE_WAIT{1};

// The start menu and the login loop: the session of the character that entered the game, or none
// when the player chose to leave.
std::unique_ptr<GameSession> interactive_startup() {
    bool after_update = false;
    for (;;) {
        const std::string choice = start_menu::show_start_menu(after_update);
        after_update = choice == "update";
        if (after_update) {
            updater::maybe_update(true);  // a staged update ends the process here; other outcomes are spoken
            continue;
        }
        if (choice == "exit") return nullptr;
        const std::optional<std::string> account = account_entry::prompt_account();
        if (!account) continue;
        auto [session, reason] = do_auth(*account);
        if (session) return std::move(session);
        if (reason == "update_required") {
            speech::say_outcome(i18n::t("main.out_of_date",
                                        "Your game is out of date. Go back and choose Check for Updates."));
            std::this_thread::sleep_for(OUT_OF_DATE_WAIT);
        }
    }
}

// Start-up: speech, the settings and the language, the command line, then the game, which ends the
// process through its shutdown. Returns only when the player leaves before play.
int game_main(const std::vector<std::string>& args) {
    // A save killed half way leaves its temporary file beside the player's file; nothing else removes it.
    for (const std::string& file : {usersettings::default_path(), keyconfig::default_path(),
                                    volume_overrides::default_path(), beacon_storage::default_path(),
                                    fonts::memory_path()})
        files::remove_stale_temporaries(file);
    speech::init_speech();
    usersettings::load();
    // The speech daemon, started on demand, loads beside the rest of the start, not after the first line.
    speech::prepare_speech();
    i18n::set_language(gs->language);  // a catalogue that cannot be used leaves the language as it was
    const CommandLine command_line = parse_command_line(args);
    std::unique_ptr<GameSession> session;
    if (!command_line.offline) {
        if (command_line.account.empty()) {
            session = interactive_startup();
            if (!session) return 0;
        } else {
            session = do_auth(command_line.account).first;
            if (!session) {
                console::line("[Auth] Authentication failed. Exiting.");
                std::this_thread::sleep_for(AUTH_FAILED_WAIT);
                return 0;
            }
        }
        launch_window::close_display();  // the game opens its own window
    }
    Game game(std::move(session));
    game.run();
}

}  // namespace

int main(int argc, char** argv) {
    config::init(config::running_program_folder());
    // Every frame is drawn by the CPU into the window's surface. SDL would show it through an OpenGL
    // texture, which adds an upload and a draw to the copy the window needs anyway: under a software
    // GL (a machine without a GPU driver, a virtual display) the whole process took 390 ms of CPU a
    // second and 118 MB that way, 45 ms and 26 MB through the window system's own image. The
    // environment's SDL_FRAMEBUFFER_ACCELERATION still wins.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    hrtf::configure_alsoft();  // changes the environment: before any thread starts
    // The first frame's text waits for the faces read ahead then, if at all, not before.
    fonts::read_ahead(menu_draw::MENU_FACE, fonts::memory_path());
    bind_modules();
    platform::set_thread_name("main");
    // What the modules report in the crash log, in the order its environment lines give them, and what the
    // player hears when the game must close: registered before the log opens and gathers those lines.
    voice::report_to_crash_log();
    speech::report_to_crash_log();
    blackbox::set_fatal_notice([] {
        speech::sayit(i18n::t("main.crash",
                              "The game hit an error and must close. A crash log was saved next to the game; "
                              "please send it to the developer."),
                      true);
    });
    blackbox::open_crash_log();
    // Where a standard stream was missing, now that the crash log has given it one.
    fonts::read_ahead(menu_draw::MENU_FACE, fonts::memory_path());
    const std::vector<std::string> args(argv + 1, argv + argc);
    return blackbox::run_guarded([&args] {
        blackbox::run_test_fault_hook();
        return game_main(args);
    });
}
