// The game object: construction, the main loop with its two ticks, the world pump, shutdown.
#include "game.h"
#include "game_local.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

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
#include "game_state.h"
#include "platform/threads.h"
#include "systems/ambient.h"
#include "systems/beacon_keys.h"
#include "systems/blackbox.h"
#include "systems/display_watch.h"
#include "systems/file_writer.h"
#include "systems/gamepad.h"
#include "systems/health_sounds.h"
#include "systems/hrtf.h"
#include "systems/i18n.h"
#include "systems/keyconfig.h"
#include "systems/map.h"
#include "systems/mixer.h"
#include "systems/music.h"
#include "systems/radar/radar.h"
#include "systems/renderer.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "systems/stamina/stamina.h"
#include "systems/tracker.h"
#include "systems/usersettings.h"
#include "systems/voice.h"
#include "ui/beacons_menu.h"
#include "ui/controls_menu.h"
#include "ui/game_menu.h"
#include "ui/inputbox.h"
#include "ui/mutes_menu.h"
#include "ui/nest_menu.h"
#include "ui/safezone_menu.h"
#include "ui/slash_menu.h"
#include "ui/volumes_menu.h"
#include "utils/math.h"
#include "utils/text.h"

namespace fs = std::filesystem;

// ---- The command line ----------------------------------------------------------------------------

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine c;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--offline") c.offline = true;
        if (args[i] == "--account" && i + 1 < args.size()) c.account = args[i + 1];
    }
    return c;
}

// ---- The real wiring -----------------------------------------------------------------------------

namespace {

bool offline(const Game& g) { return !g.session; }

// The world's own sounds, heard in the primary tick and in the world pump alike: zombies and zombie
// players, fires, other players' steps, civilians and guards, prey, trucks, the player's breathing
// and burning.
GameSteps world_voices(StepGate gate) {
    return {
        {"hordevox::process_hordevox", gate, {}, [](Game&) { hordevox::process_hordevox(); }},
        {"hordevox::process_zombie_player_growls", gate, {}, [](Game&) { hordevox::process_zombie_player_growls(); }},
        {"fire_sounds::process_fire_sounds", gate, {}, [](Game&) { fire_sounds::process_fire_sounds(); }},
        {"player_sounds::process_remote_player_sounds", gate, {},
         [](Game&) { player_sounds::process_remote_player_sounds(); }},
        {"crowdvox::process_crowdvox", gate, {}, [](Game&) { crowdvox::process_crowdvox(); }},
        {"prey_sounds::process_prey_heartbeats", gate, {}, [](Game&) { prey_sounds::process_prey_heartbeats(); }},
        {"truck_sounds::process_truck_sounds", gate, {}, [](Game&) { truck_sounds::process_truck_sounds(); }},
        {"crowdvox::process_player_breathing", gate, {}, [](Game&) { crowdvox::process_player_breathing(); }},
        {"crowdvox::process_player_fire", gate, {}, [](Game&) { crowdvox::process_player_fire(); }},
    };
}

// The ambience and the loot's sounds, in the secondary tick and the world pump.
GameSteps ambience(StepGate gate) {
    return {
        {"ambient::process_ambient_sounds", gate, {}, [](Game&) { ambient::process_ambient_sounds(); }},
        {"ambient::update_ambient_positions", gate, {}, [](Game&) { ambient::update_ambient_positions(); }},
        {"ambient::process_loot_sounds", gate, {}, [](Game&) { ambient::process_loot_sounds(config::SOUND_PATH); }},
        {"ambient::update_loot_sound_positions", gate, {},
         [](Game&) { ambient::update_loot_sound_positions(config::SOUND_PATH); }},
    };
}

GameSteps joined(std::initializer_list<GameSteps> parts) {
    GameSteps out;
    for (const GameSteps& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

GameSteps GameLinks::real_startup() {
    using G = StepGate;
    return {
        // 1-3 (the media layer, the window, the panel's face) come first, in the constructor.
        // 4. The view. 5. The sound engine. 6. Ambience.
        {"renderer::init_renderer", G::ALWAYS, {}, [](Game&) { renderer::init_renderer(); }},
        {"sound::init_sound", G::ALWAYS, {}, [](Game& g) { g.sound_manager = &sound::init_sound(config::SOUND_PATH); }},
        {"ambient::init_ambient", G::ALWAYS, {}, [](Game&) { ambient::init_ambient(config::SOUND_PATH); }},
        // 7. Speech again: a fresh speech manager. 8. The player's movement fields.
        {"speech::init_speech", G::ALWAYS, {}, [](Game&) { speech::init_speech(); }},
        {"player::init_player", G::ALWAYS, {}, [](Game&) { player::init_player(); }},
        // 9. Offline, the local map. 10. The clock.
        {"Game::load_default_map", G::ALWAYS, offline, [](Game& g) { g.load_default_map(); }},
        {"Game::start_clock", G::ALWAYS, {}, [](Game& g) { g.last_tick = g.last_tick_secondary = neighbour::now(); }},
        // 11. The settings again (restores the speech mode into the fresh manager). 12. The language.
        {"usersettings::load", G::ALWAYS, {}, [](Game&) { usersettings::load(); }},
        {"i18n::set_language", G::ALWAYS, {}, [](Game&) { i18n::set_language(gs->language); }},
        // 13. Bindings. 14. The action table. 15. Conflicts, spoken when play starts. 16. Controllers.
        {"keyconfig::load", G::ALWAYS, {}, [](Game&) { keyconfig::load(); }},
        {"Game::init_action_map", G::ALWAYS, {}, [](Game& g) { g.init_action_map(); }},
        {"keyconfig::conflicts", G::ALWAYS, {}, [](Game& g) { g.pending_conflicts = keyconfig::conflicts(); }},
        {"gamepad::init", G::ALWAYS, {}, [](Game&) { gamepad::init(); }},
    };
}

GameSteps GameLinks::real_primary() {
    using G = StepGate;
    const GameSteps input = {
        {"GameSession::process_messages", G::ONLINE, {}, [](Game& g) { g.session->process_messages(); }},
        {"Game::check_connection", G::ONLINE, {}, [](Game& g) { g.check_connection(); }},
        // Once the loss is found nothing more runs: no menu opens to be cut off by the loss line. Else,
        // right after the messages, the menus the server opened with them are heard at once.
        {"Game::service_menu_requests", G::LIVE, {}, [](Game& g) { g.service_menu_requests(); }},
        {"Game::note_open_menus", G::LIVE, {},
         [](Game& g) {
             g.notes.menu_open = g.any_menu_open();
             if (g.notes.menu_open) g.mouse_dx_accumulator = 0.0;
         }},
        {"Game::apply_pad_actions", G::LIVE, [](const Game& g) { return !g.pad_pending.empty(); },
         [](Game& g) { g.apply_pad_actions(g.resolve_pad_active(neighbour::gamepad().pressed())); }},
        {"Game::settle_inputs", G::LIVE, {}, [](Game& g) { g.settle_inputs(); }},
    };
    // In play, alive, with no menu open.
    const auto riding = [](const Game& g) { return g.notes.riding; };
    const auto walking = [](const Game& g) { return !g.notes.riding; };
    const GameSteps play = {
        {"Game::read_sticks", G::PLAY, {}, [](Game& g) { g.read_sticks(); }},
        {"player::process_turning", G::PLAY, {},
         [](Game& g) {
             player::process_turning(g.mouse_dx_accumulator);
             g.mouse_dx_accumulator = 0.0;
         }},
        {"truck_ride::update_truck_ride", G::PLAY, riding, [](Game&) { truck_ride::update_truck_ride(); }},
        {"tracker::auto_walk_step", G::PLAY, walking, [](Game&) { tracker::auto_walk_step(); }},
        {"player::process_movement", G::PLAY, walking, [](Game&) { player::process_movement(); }},
        {"Game::update_zones", G::PLAY, {}, [](Game& g) { g.update_zones(); }},
        {"radar::radarstuff", G::PLAY, {}, [](Game&) { radar::radarstuff(); }},
        {"Game::try_auto_pickup", G::PLAY, [](const Game& g) { return g.session && !gs->map_loot.empty(); },
         [](Game& g) { g.try_auto_pickup(); }},
        {"GameSession::send_drop_crate", G::PLAY, [](const Game& g) { return g.session && gs->crate_drop_pending; },
         [](Game& g) {
             g.session->send_drop_crate();
             gs->crate_drop_pending = false;
         }},
        {"stamina::tick", G::PLAY, {}, [](Game&) { stamina::tick(); }},
        {"weapons::tick_weapons", G::PLAY, {}, [](Game& g) { weapons::tick_weapons(g.session.get()); }},
        // A held trigger or bayonet repeats while the pointer is captured; the bayonet wins.
        {"weapons::handle_bayonet", G::PLAY, [](const Game& g) { return g.mouse_captured && g.bayonet_held; },
         [](Game& g) { weapons::handle_bayonet(g.session.get()); }},
        {"weapons::handle_fire", G::PLAY,
         [](const Game& g) { return g.mouse_captured && !g.bayonet_held && g.fire_held; },
         [](Game& g) { weapons::handle_fire(g.session.get(), false); }},
    };
    // In play and alive, menus open or not; the requests wait for a session.
    const auto online = [](const Game& g) { return g.session != nullptr; };
    const GameSteps world = {
        {"sound::update_sweeping_sounds", G::WORLD, {}, [](Game&) { sound::update_sweeping_sounds(); }},
        {"sound::tracksounds", G::WORLD, {},
         [](Game&) { sound::tracksounds(gs->mya, gs->myb, gs->mytheda + gs->turrettheda); }},
        {"voice::pump", G::WORLD, {}, [](Game& g) { voice::get_voice().pump(g.session.get()); }},
        {"health_sounds::process_heartbeat", G::WORLD, {}, [](Game&) { health_sounds::process_heartbeat(); }},
        {"beacon_keys::tick_beacon_beep", G::WORLD, {},
         [](Game& g) { beacon_keys::tick_beacon_beep(g.sound_manager); }},
        {"tracker::tick", G::WORLD, {}, [](Game& g) { tracker::tick(g.session.get()); }},
        {"safezone_menu::update_radio", G::WORLD, {}, [](Game&) { safezone_menu::update_radio(); }},
        {"GameSession::send_radio_listen", G::WORLD,
         [online](const Game& g) { return online(g) && gs->radio_pending.has_value(); },
         [](Game& g) {
             const bool on = *gs->radio_pending == "on";
             gs->radio_pending.reset();
             g.session->send_radio_listen(on);
         }},
        {"GameSession::send_vote", G::WORLD,
         [online](const Game& g) { return online(g) && gs->vote_pending.has_value(); },
         [](Game& g) {
             const int option = *gs->vote_pending;
             gs->vote_pending.reset();
             g.session->send_vote(option);
         }},
        {"GameSession::send_transport_hire", G::WORLD,
         [online](const Game& g) { return online(g) && gs->transport_hire_pending.has_value(); },
         [](Game& g) {
             const std::string dest = *gs->transport_hire_pending;
             gs->transport_hire_pending.reset();
             g.session->send_transport_hire(dest);
         }},
    };
    const GameSteps last = {
        {"sound::process_delayed_sounds", G::LIVE, {}, [](Game&) { sound::process_delayed_sounds(); }},
    };
    return joined({input, play, world_voices(G::WORLD), world, last});
}

GameSteps GameLinks::real_secondary() {
    using G = StepGate;
    const GameSteps world = {
        {"map::refresh_beacons", G::IN_PLAY, {}, [](Game&) { map::refresh_beacons(); }},
        {"music::tick_music", G::IN_PLAY, {}, [](Game&) { music::tick_music(); }},
    };
    const GameSteps rest = {
        {"GameSession::send_move", G::ONLINE, {}, [](Game& g) { g.session->send_move(); }},
        {"GameSession::maybe_sync_inventory", G::ONLINE, {}, [](Game& g) { g.session->maybe_sync_inventory(); }},
        {"Game::count_heartbeat", G::ALWAYS, {},
         [](Game& g) {
             g.notes.heartbeat_due = ++g.bb_ticks >= Game::BLACKBOX_HEARTBEAT_TICKS;
             if (g.notes.heartbeat_due) g.bb_ticks = 0;
         }},
        {"blackbox::snapshot", G::ALWAYS, [](const Game& g) { return g.notes.heartbeat_due; },
         [](Game&) {
             try {
                 blackbox::snapshot("heartbeat");
             } catch (...) {
                 // Silent: the black box is the game's own log, and a heartbeat line it cannot write
                 // has nowhere better to go; the tick goes on.
             }
         }},
    };
    return joined({ambience(G::IN_PLAY), world, rest});
}

GameSteps GameLinks::real_pump() {
    using G = StepGate;
    const GameSteps first = {
        {"GameSession::process_messages", G::ALIVE_IN_PLAY, [](const Game& g) { return g.session != nullptr; },
         [](Game& g) { g.session->process_messages(); }},
        {"Game::service_menu_requests", G::ALIVE_IN_PLAY, {}, [](Game& g) { g.service_menu_requests(); }},
        {"truck_ride::update_truck_ride", G::ALIVE_IN_PLAY, [](const Game&) { return gs->riding_truck != 0; },
         [](Game&) { truck_ride::update_truck_ride(); }},
    };
    const GameSteps heartbeat = {
        {"health_sounds::process_heartbeat", G::ALIVE_IN_PLAY, {}, [](Game&) { health_sounds::process_heartbeat(); }},
    };
    const GameSteps last = {
        {"sound::process_delayed_sounds", G::ALIVE_IN_PLAY, {}, [](Game&) { sound::process_delayed_sounds(); }},
    };
    return joined({first, world_voices(G::ALIVE_IN_PLAY), heartbeat, ambience(G::ALIVE_IN_PLAY), last});
}

GameLinks GameLinks::real() {
    return {real_startup(), real_primary(), real_secondary(), real_pump(), real_menus()};
}

// ---- Construction --------------------------------------------------------------------------------

namespace {

// SDL's drivers without a screen: it falls back to "offscreen" when no display answers, and a window
// there is never seen and takes no key.
bool windowless_driver(std::string_view driver) { return driver == "offscreen" || driver == "dummy"; }

// A display that refused a window a moment ago (an X server resetting after the start-up screens'
// window closed) usually takes one again shortly: how often it is asked, and the pause between.
constexpr int DISPLAY_TRIES = 10;
constexpr Uint32 DISPLAY_RETRY_MS = 200;

// With the video subsystem up: unless a video driver was asked for (SDL_VIDEODRIVER, as the tests
// ask for "dummy"), a windowless driver means the display refused the window. The display is tried
// again a few times; then the window cannot open.
void require_visible_display() {
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (asked && *asked) return;
    for (int tried = 1;; ++tried) {
        const char* current = SDL_GetCurrentVideoDriver();
        const std::string driver = current ? current : "";
        if (!windowless_driver(driver)) return;
        if (tried == DISPLAY_TRIES)
            throw std::runtime_error("the game window cannot open: no display answered (only SDL's \"" + driver +
                                     "\" driver, which shows nothing and takes no keys)");
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Delay(DISPLAY_RETRY_MS);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            throw std::runtime_error(std::string("the media layer cannot start: ") + SDL_GetError());
    }
}

// The game whose window is up: the one a lost display ends.
Game* shown_game = nullptr;

// What every end of play closes: voice chat's streams, the 3-D back-end, and the session, which sends
// the final inventory report and closes the connection.
void end_parts(Game& g) {
    voice::get_voice().shutdown();
    try {
        hrtf::shutdown();
    } catch (const std::exception& e) {
        std::printf("[HRTF] shutdown failed: %s\n", e.what());
    } catch (...) {
        std::printf("[HRTF] shutdown failed\n");
    }
    if (g.session) g.session->disconnect();
}

// The display went away under the game (Xlib found the connection broken): the run ends as a quit
// does, but with display_watch::EXIT_DISPLAY_LOST, and says why first, aloud and in the crash log.
// Nothing here may talk to the display: the media layer's video is left as it is.
[[noreturn]] void end_on_display_loss(const char* display) {
    const auto said_at = std::chrono::steady_clock::now();
    std::printf("[Display] The display %s was lost; the game closes.\n", display);
    std::fflush(stdout);
    blackbox::bc(std::string("DISPLAY lost: the connection to the X server ") + display +
                 " broke; the game ends as a quit does, exit status " +
                 std::to_string(display_watch::EXIT_DISPLAY_LOST));
    neighbour::speech().say_outcome(
        i18n::t("main.display_lost", "The game window was lost with its display. Closing the game."), true, true);
    if (shown_game) end_parts(*shown_game);
    SDL_QuitSubSystem(SDL_INIT_AUDIO | SDL_INIT_GAMECONTROLLER | SDL_INIT_JOYSTICK | SDL_INIT_HAPTIC);
    // The line is heard before the process ends, as after a lost connection.
    std::this_thread::sleep_until(said_at + std::chrono::milliseconds(Game::CLOSE_AFTER_LOSS_MS));
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(display_watch::EXIT_DISPLAY_LOST);
}

// The mixer library, which the sound engine opens a few steps on, is loaded on a thread of its own while
// the window and the panel's face are made. Started once the media layer is up, as the loader takes one
// library at a time and the media layer loads its own.
void load_mixer_ahead() {
    try {
        platform::start_thread("mixer-load", [] { mixer::calls(); }).detach();
    } catch (const std::system_error&) {
        // No thread to spare: the sound engine loads it when it opens.
    }
}

}  // namespace

Game::Game(std::unique_ptr<GameSession> session_in) : Game(std::move(session_in), GameLinks::real()) {}

Game::Game(std::unique_ptr<GameSession> session_in, GameLinks links_in)
    : clock([] { return neighbour::now(); }), links(std::make_unique<GameLinks>(std::move(links_in))) {
    // 1. The media layer, on a display the player sees.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0)
        throw std::runtime_error(std::string("the media layer cannot start: ") + SDL_GetError());
    require_visible_display();
    if (TTF_Init() != 0) std::printf("[HUD] text unavailable: %s\n", TTF_GetError());
    load_mixer_ahead();
    key_repeat = std::make_unique<game_clock::KeyRepeat>([] { return neighbour::now(); });

    // 2. The window.
    const Uint32 flags = config::WINDOWED ? 0u : static_cast<Uint32>(SDL_WINDOW_FULLSCREEN);
    window = SDL_CreateWindow("Tarrowby 2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config::WIN_WIDTH,
                              config::WIN_HEIGHT, flags);
    if (!window) throw std::runtime_error(std::string("the game window cannot open: ") + SDL_GetError());
    screen = SDL_GetWindowSurface(window);
    if (!screen) throw std::runtime_error(std::string("the game window has no surface: ") + SDL_GetError());
    shown_game = this;
    display_watch::watch(window, end_on_display_loss);

    // 3. The panel's face. The session (none offline), then the parts in their order.
    font = open_panel_font();
    session = std::move(session_in);
    run_steps(links->startup);
    // Last: a constructor that fails leaves no watch behind. The first frame shows the whole window.
    SDL_AddEventWatch(&Game::note_exposure, this);
}

Game::~Game() {
    // Only tests get here: the process ends through `shutdown`.
    if (shown_game == this) shown_game = nullptr;
    key_repeat.reset();
    SDL_DelEventWatch(&Game::note_exposure, this);
    free_panel_lines();
    if (font) TTF_CloseFont(font);
    if (window) SDL_DestroyWindow(window);
    TTF_Quit();
    SDL_Quit();
}

void Game::load_default_map() {
    const std::string& dir = config::MAP_PATH;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        std::printf("[Map] Maps directory not found: %s\n", dir.c_str());
        return;
    }
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code type_ec;
        const std::string name = it->path().filename().string();
        if (!name.empty() && name[0] != '.' && it->is_regular_file(type_ec)) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    if (names.empty()) {
        std::printf("[Map] No map files in maps/ \xE2\x80\x94 starting in void.\n");
        return;
    }
    const std::string name =
        std::find(names.begin(), names.end(), "multi1") != names.end() ? std::string("multi1") : names.front();
    if (map::load_and_apply_map(name)) {
        std::printf("[Map] Loaded %s  start=(%.0f,%.0f)  facing=%.0f\xC2\xB0\n", name.c_str(), gs->mya, gs->myb,
                    gs->mytheda);
    } else {
        std::printf("[Map] Failed to load %s\n", name.c_str());
    }
}

// ---- The loop ------------------------------------------------------------------------------------

void Game::run() {
    enter_play();
    while (running) frame();
    shutdown();
}

void Game::enter_play() {
    const std::string mode = session ? "online (" + gs->mp_character_name + ")" : std::string("offline");
    std::printf("Tarrowby 2 \xE2\x80\x94 Walking Prototype\n");
    std::printf("Mode   : %s\n", mode.c_str());
    std::printf("Map    : %s\n", gs->mymap.empty() ? "(none)" : gs->mymap.c_str());
    std::printf("Pos    : (%.1f, %.1f)  facing %.0f\xC2\xB0\n", gs->mya, gs->myb, gs->mytheda);
    for (const std::string_view line : KEY_SUMMARY)
        std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
    std::fflush(stdout);

    gs->cycletype = CYCLE_PLAY;
    key_repeat->enable(KEY_REPEAT_DELAY_MS, KEY_REPEAT_INTERVAL_MS);
    capture_mouse();
    // Warnings, each heard whole: the next warning and the first tick's zone line wait behind it.
    for (const std::string& conflict : pending_conflicts) neighbour::speech().say_outcome(conflict, true, true);
    pending_conflicts.clear();
    if (sound_manager && !sound_manager->audio_available()) {
        neighbour::speech().say_outcome(
            i18n::t("main.no_audio_device",
                    "Warning. No audio device was found, so game sounds are off. In the desktop's sound "
                    "settings, set a playback device as the default, then restart the game."),
            true, true);
    }
}

void Game::frame() {
    blackbox::check_interrupt();
    process_events();
    // After the events: a release read this frame ends the hold before a repeat can be posted.
    key_repeat->pump();

    const Millis now = neighbour::now();
    const auto primary = game_clock::ticks_for_frame(tick_accumulator, now - last_tick, config::TICK_MS,
                                                     MAX_PRIMARY_TICKS);
    const auto secondary = game_clock::ticks_for_frame(tick_accumulator_secondary, now - last_tick_secondary,
                                                       config::TICK_MS_SECONDARY, MAX_SECONDARY_TICKS);
    tick_accumulator = primary.owed;
    tick_accumulator_secondary = secondary.owed;
    for (int i = 0; i < primary.ticks; ++i) timer2_tick();
    for (int i = 0; i < secondary.ticks; ++i) timer_secondary_tick();
    last_tick = last_tick_secondary = now;
    // Saves the writer of the player's files has finished: a menu that saved says how it went.
    file_writer::deliver();

    draw();
    clock.tick(MAX_FPS);
}

void Game::draw() {
    frame_rects.clear();
    renderer::render_game_view(screen, &frame_rects);
    draw_hud();
    // The windows that take the global keys are offered a key first, so they are drawn last: on top.
    bool veiled = false;
    for (bool on_top : {false, true})
        for (const MenuWindow& w : links->menus)
            if (w.takes_global_keys == on_top && w.draw) {
                veiled = veiled || (w.is_open && w.is_open());
                w.draw(screen);
            }
    // An open window's veil lies over the whole frame: the next one draws the view and the panel anew.
    if (veiled) {
        renderer::view_drawn_over();
        panel_on_screen = false;
        show_whole_window = true;
    }
    // The window system is given only what changed; a frame that changed nothing shows nothing anew.
    if (show_whole_window) {
        SDL_UpdateWindowSurface(window);
        show_whole_window = false;
    } else if (!frame_rects.empty()) {
        SDL_UpdateWindowSurfaceRects(window, frame_rects.data(), static_cast<int>(frame_rects.size()));
    }
    blackbox::first_frame_shown();
}

int SDLCALL Game::note_exposure(void* game, SDL_Event* e) {
    if (e->type != SDL_WINDOWEVENT) return 0;
    auto& g = *static_cast<Game*>(game);
    switch (e->window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (g.window && e->window.windowID == SDL_GetWindowID(g.window)) g.show_whole_window = true;
            break;
        default: break;
    }
    return 0;
}

bool Game::any_menu_open() const {
    return std::any_of(links->menus.begin(), links->menus.end(), [](const MenuWindow& w) { return w.is_open(); });
}

// ---- The steps -----------------------------------------------------------------------------------

bool Game::gate_open(StepGate gate) const {
    const GameState& s = *gs;
    const bool live = !session || lost_connection_at == 0;
    switch (gate) {
        case StepGate::ALWAYS: return true;
        case StepGate::ONLINE: return session != nullptr;
        case StepGate::LIVE: return live;
        case StepGate::PLAY: return live && notes.in_play && !s.isdead && !notes.menu_open;
        case StepGate::WORLD: return live && notes.in_play && !s.isdead;
        case StepGate::IN_PLAY: return s.cycletype == CYCLE_PLAY;
        case StepGate::ALIVE_IN_PLAY: return s.cycletype == CYCLE_PLAY && !s.isdead;
    }
    return false;
}

void Game::run_steps(const GameSteps& steps) {
    std::optional<StepGate> gate;
    bool open = false;
    for (const GameStep& step : steps) {
        if (step.gate != gate) {
            gate = step.gate;
            open = gate_open(step.gate);
        }
        if (open && (!step.when || step.when(*this))) step.run(*this);
    }
}

void Game::timer2_tick() { run_steps(links->primary); }

void Game::settle_inputs() {
    GameState& s = *gs;
    notes.in_play = s.cycletype == CYCLE_PLAY;
    notes.riding = s.riding_truck != 0;
    if (notes.in_play && s.isdead) {
        mouse_dx_accumulator = 0.0;
        s.goingforward = s.backingup = s.stepleft = s.stepright = s.turningleft = s.turningright = 0;
        s.turn_stick = 0.0;
        s.stick_fwd = s.stick_back = s.stick_left = s.stick_right = 0;
    }
}

void Game::read_sticks() {
    GameState& s = *gs;
    if (s.walklock) s.goingforward = 1;

    s.turn_stick = neighbour::gamepad().axis_value(neighbour::keyconfig().pad_axis("rotate_rate_stick"));
    if (const auto walk = neighbour::keyconfig().pad_axis("walk_stick")) {
        const auto [ax, ay] = stick_axes(*walk);
        const double x = neighbour::gamepad().axis_value(ax);
        const double y = neighbour::gamepad().axis_value(ay);
        s.stick_left = x <= -WALK_STICK_THRESHOLD;
        s.stick_right = x >= WALK_STICK_THRESHOLD;
        s.stick_fwd = y <= -WALK_STICK_THRESHOLD;
        s.stick_back = y >= WALK_STICK_THRESHOLD;
    } else {
        s.stick_left = s.stick_right = s.stick_fwd = s.stick_back = 0;
    }
    const double left_y = neighbour::gamepad().axis_value(SDL_CONTROLLER_AXIS_LEFTY);
    const double right_y = neighbour::gamepad().axis_value(SDL_CONTROLLER_AXIS_RIGHTY);
    if (left_y <= STICK_SPRINT_THRESHOLD && right_y <= STICK_SPRINT_THRESHOLD) {
        s.panic = true;
        stick_sprint = true;
    } else if (stick_sprint) {
        s.panic = false;
        stick_sprint = false;
    }
}

namespace {

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A zone-1 name as the player hears it: a leading "<...>" part dropped; "NOSPAWN" (any case) and
// names beginning with "~" mean no zone.
std::string zone1_heard(std::string name) {
    if (name.starts_with("<")) {
        if (const auto close = name.find('>'); close != std::string::npos) name.erase(0, close + 1);
    }
    if (upper(name) == "NOSPAWN" || name.starts_with("~")) return {};
    return name;
}

// A zone-2 name: "ZOMBIE PROOF" and "NOSPAWN" (any case) and names beginning with "~" mean none;
// a leading "<...>" part stays.
std::string zone2_kept(const std::string& name) {
    const std::string u = upper(name);
    if (u == "ZOMBIE PROOF" || u == "NOSPAWN" || name.starts_with("~")) return {};
    return name;
}

}  // namespace

void Game::update_zones() {
    GameState& s = *gs;
    const int x = map::world_tile(s.mya);
    const int y = map::world_tile(s.myb);
    const bool on_map = x >= 1 && x <= s.mapwidth && y >= 1 && y <= s.mapheight;

    if (!s.tile.empty() && on_map) {
        const std::string zone = zone1_heard(map::floor_zone1_name(s.floor, x, y));
        if (zone != s.myzone1) {
            const std::string old = s.myzone1;
            s.myzone1 = zone;
            if (s.speakzones) {
                if (zone.empty() && !old.empty())
                    neighbour::say(i18n::t("main.leaving_zone", "Leaving {zone}", {{"zone", old}}), true, false);
                else if (!zone.empty())
                    neighbour::say(zone, true, false);
            }
        }
    }

    if (!s.tilezone2.empty() && !s.zones.empty()) {
        std::string zone;
        if (on_map && static_cast<std::size_t>(x) < s.tilezone2.size() &&
            static_cast<std::size_t>(y) < s.tilezone2[x].size()) {
            const int index = s.tilezone2[x][y];
            if (index > 0 && static_cast<std::size_t>(index) < s.zones.size()) zone = zone2_kept(s.zones[index]);
        }
        s.myzone2 = zone;
    }
}

void Game::check_connection() {
    const Millis now = neighbour::now();
    if (lost_connection_at != 0) {
        if (now - lost_connection_at >= CLOSE_AFTER_LOSS_MS) running = false;
        return;
    }
    if (session->state() == STATE_IN_GAME && !session->conn().is_connected()) {
        // 0 means "not lost", so a loss at the clock's very start is kept as 1 ms.
        lost_connection_at = std::max<Millis>(now, 1);
        release_mouse();
        neighbour::say(i18n::t("main.connection_lost", "Connection to the server was lost. Closing the game."),
                       true, true);
    }
}

void Game::timer_secondary_tick() { run_steps(links->secondary); }

void Game::pump_while_paused() {
    try {
        run_steps(links->pump);
    } catch (const std::exception& e) {
        std::printf("[pump] %s\n", text::escape_controls(e.what()).c_str());
    } catch (...) {
        std::printf("[pump] unknown error\n");
    }
}

// The sound library's table is checked against this program's layout when it is bound, so an older
// library that lacks an option never gets this far: the call needs no retry without `scoped`.
// ---- Shutdown ------------------------------------------------------------------------------------

void Game::shutdown() {
    end_parts(*this);
    key_repeat.reset();
    SDL_Quit();
    // Only the console: flushing every stream would wait on a stream another thread holds, such as
    // the speech daemon's connection while it does not answer.
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
}
