// The game object: construction, the main loop with its two ticks, the world pump, shutdown.
#include "game.h"
#include "game_hud.h"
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
#include "entities/hordevox/hordevox.h"
#include "entities/player/player.h"
#include "game_services.h"
#include "game_state.h"
#include "platform/threads.h"
#include "systems/display_watch.h"
#include "systems/file_writer.h"
#include "systems/mixer.h"
#include "systems/radar/radar.h"
#include "systems/sound/sound.h"
#include "systems/stamina/stamina.h"
#include "utils/console.h"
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

// ---- The plan ------------------------------------------------------------------------------------

namespace {

bool offline(const Game& g) { return !g.session; }

// The world's own sounds, heard in the primary tick and in the world pump alike: zombies and zombie
// players, fires, other players' steps, civilians and guards, prey, trucks, the player's breathing
// and burning.
GameSteps world_voices(StepGate gate) {
    return {
        GAME_CALL_STEP(gate, {}, hordevox, process_hordevox),
        GAME_CALL_STEP(gate, {}, hordevox, process_zombie_player_growls),
        GAME_MODULE_STEP(gate, {}, fire_sounds, process_fire_sounds),
        GAME_MODULE_STEP(gate, {}, player_sounds, process_remote_player_sounds),
        GAME_CALL_STEP(gate, {}, crowdvox, process_crowdvox),
        GAME_MODULE_STEP(gate, {}, prey_sounds, process_prey_heartbeats),
        GAME_MODULE_STEP(gate, {}, truck_sounds, process_truck_sounds),
        GAME_CALL_STEP(gate, {}, crowdvox, process_player_breathing),
        GAME_CALL_STEP(gate, {}, crowdvox, process_player_fire),
    };
}

// The ambience and the loot's sounds, in the secondary tick and the world pump.
GameSteps ambience(StepGate gate) {
    return {
        GAME_MODULE_STEP(gate, {}, ambient, process_ambient_sounds),
        GAME_MODULE_STEP(gate, {}, ambient, update_ambient_positions),
        GAME_MODULE_STEP(gate, {}, ambient, process_loot_sounds, config::SOUND_PATH),
        GAME_MODULE_STEP(gate, {}, ambient, update_loot_sound_positions, config::SOUND_PATH),
    };
}

GameSteps joined(std::initializer_list<GameSteps> parts) {
    GameSteps out;
    for (const GameSteps& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

GameSteps GamePlan::real_startup() {
    using G = StepGate;
    return {
        // 1-3 (the media layer, the window, the panel's face) come first, in the constructor.
        // 4. The view. 5. The sound engine. 6. Ambience.
        GAME_MODULE_STEP(G::ALWAYS, {}, renderer, init_renderer),
        GAME_OWN_STEP(G::ALWAYS, {}, init_sound),
        GAME_MODULE_STEP(G::ALWAYS, {}, ambient, init_ambient, config::SOUND_PATH),
        // 7. Speech again: a fresh speech manager. 8. The player's movement fields.
        GAME_MODULE_STEP(G::ALWAYS, {}, speech, init_speech),
        GAME_CALL_STEP(G::ALWAYS, {}, player, init_player),
        // 9. Offline, the local map. 10. The clock.
        GAME_OWN_STEP(G::ALWAYS, offline, load_default_map),
        GAME_OWN_STEP(G::ALWAYS, {}, start_clock),
        // 11. The settings again (restores the speech mode into the fresh manager). 12. The language.
        GAME_MODULE_STEP(G::ALWAYS, {}, usersettings, load, std::string()),
        GAME_MODULE_STEP(G::ALWAYS, {}, i18n, set_language, gs->language, std::source_location::current()),
        // 13. Bindings. 14. The action table. 15. Conflicts, spoken when play starts. 16. Controllers.
        GAME_MODULE_STEP(G::ALWAYS, {}, keyconfig, load, neighbour::keyconfig().default_path()),
        GAME_OWN_STEP(G::ALWAYS, {}, init_action_map),
        GAME_OWN_STEP(G::ALWAYS, {}, take_key_conflicts),
        GAME_MODULE_STEP(G::ALWAYS, {}, gamepad, init),
    };
}

GameSteps GamePlan::real_primary() {
    using G = StepGate;
    const GameSteps input = {
        GAME_SESSION_STEP(G::ONLINE, {}, process_messages),
        GAME_OWN_STEP(G::ONLINE, {}, check_connection),
        // Once the loss is found nothing more runs: no menu opens to be cut off by the loss line. Else,
        // right after the messages, the menus the server opened with them are heard at once.
        GAME_CALL_STEP(G::LIVE, {}, game_services, service_menu_requests, g.session.get()),
        GAME_OWN_STEP(G::LIVE, {}, note_open_menus),
        GAME_OWN_STEP(G::LIVE, [](const Game& g) { return !g.pad_pending.empty(); }, apply_held_pad_buttons),
        GAME_OWN_STEP(G::LIVE, {}, settle_inputs),
    };
    // In play, alive, with no menu open.
    const auto riding = [](const Game& g) { return g.notes.riding; };
    const auto walking = [](const Game& g) { return !g.notes.riding; };
    const GameSteps play = {
        GAME_OWN_STEP(G::PLAY, {}, read_sticks),
        GAME_OWN_STEP(G::PLAY, {}, turn_by_pointer),
        GAME_MODULE_STEP(G::PLAY, riding, truck_ride, update_truck_ride),
        GAME_MODULE_STEP(G::PLAY, walking, tracker, auto_walk_step),
        GAME_CALL_STEP(G::PLAY, walking, player, process_movement),
        GAME_OWN_STEP(G::PLAY, {}, update_zones),
        GAME_CALL_STEP(G::PLAY, {}, radar, radarstuff),
        GAME_CALL_STEP(G::PLAY, [](const Game& g) { return g.session && !gs->map_loot.empty(); }, game_services,
                       try_auto_pickup, g.session.get()),
        GAME_OWN_STEP(G::PLAY, [](const Game& g) { return g.session && gs->crate_drop_pending; }, send_crate_drop),
        GAME_CALL_STEP(G::PLAY, {}, stamina, tick),
        GAME_CALL_STEP(G::PLAY, {}, weapons, tick_weapons, g.session.get()),
        // A held trigger or bayonet repeats while the pointer is captured; the bayonet wins.
        GAME_CALL_STEP(G::PLAY, [](const Game& g) { return g.mouse_captured && g.bayonet_held; }, weapons,
                       handle_bayonet, g.session.get()),
        GAME_CALL_STEP(G::PLAY, [](const Game& g) { return g.mouse_captured && !g.bayonet_held && g.fire_held; },
                       weapons, handle_fire, g.session.get(), false),
    };
    // In play and alive, menus open or not; the requests wait for a session.
    const GameSteps world = {
        GAME_CALL_STEP(G::WORLD, {}, sound, update_sweeping_sounds),
        GAME_CALL_STEP(G::WORLD, {}, sound, tracksounds, gs->mya, gs->myb, gs->mytheda + gs->turrettheda),
        GAME_MODULE_STEP(G::WORLD, {}, voice, get_voice().pump, g.session.get()),
        GAME_MODULE_STEP(G::WORLD, {}, health_sounds, process_heartbeat),
        GAME_MODULE_STEP(G::WORLD, {}, beacon_keys, tick_beacon_beep, g.sound_manager),
        GAME_MODULE_STEP(G::WORLD, {}, tracker, tick, g.session.get()),
        GAME_MODULE_STEP(G::WORLD, {}, safezone_menu, update_radio),
        GAME_OWN_STEP(G::WORLD, [](const Game& g) { return g.session != nullptr; }, send_pending_requests),
    };
    const GameSteps last = {
        GAME_CALL_STEP(G::LIVE, {}, sound, process_delayed_sounds),
    };
    return joined({input, play, world_voices(G::WORLD), world, last});
}

GameSteps GamePlan::real_secondary() {
    using G = StepGate;
    const GameSteps world = {
        GAME_MODULE_STEP(G::IN_PLAY, {}, map, refresh_beacons, false),
        GAME_MODULE_STEP(G::IN_PLAY, {}, music, tick_music),
    };
    const GameSteps rest = {
        GAME_SESSION_STEP(G::ONLINE, {}, send_move),
        GAME_SESSION_STEP(G::ONLINE, {}, maybe_sync_inventory),
        GAME_OWN_STEP(G::ALWAYS, {}, count_heartbeat),
    };
    return joined({ambience(G::IN_PLAY), world, rest});
}

GameSteps GamePlan::real_pump() {
    using G = StepGate;
    const GameSteps first = {
        GAME_SESSION_STEP(G::ALIVE_IN_PLAY, [](const Game& g) { return g.session != nullptr; }, process_messages),
        GAME_CALL_STEP(G::ALIVE_IN_PLAY, {}, game_services, service_menu_requests, g.session.get()),
        GAME_MODULE_STEP(G::ALIVE_IN_PLAY, [](const Game&) { return gs->riding_truck != 0; }, truck_ride,
                         update_truck_ride),
    };
    const GameSteps heartbeat = {
        GAME_MODULE_STEP(G::ALIVE_IN_PLAY, {}, health_sounds, process_heartbeat),
    };
    const GameSteps last = {
        GAME_CALL_STEP(G::ALIVE_IN_PLAY, {}, sound, process_delayed_sounds),
    };
    return joined({first, world_voices(G::ALIVE_IN_PLAY), heartbeat, ambience(G::ALIVE_IN_PLAY), last});
}

GamePlan GamePlan::real() {
    return {real_startup(), real_primary(), real_secondary(), real_pump(), real_menus()};
}

// ---- The steps that are the game object's own ----------------------------------------------------

void Game::init_sound() { sound_manager = &sound::init_sound(config::SOUND_PATH); }

void Game::start_clock() { last_tick = last_tick_secondary = neighbour::now(); }

void Game::take_key_conflicts() { pending_conflicts = neighbour::keyconfig().conflicts(); }

void Game::note_open_menus() {
    notes.menu_open = any_menu_open();
    if (notes.menu_open) mouse_dx_accumulator = 0.0;
}

void Game::apply_held_pad_buttons() { apply_pad_actions(resolve_pad_active(neighbour::gamepad().pressed())); }

void Game::turn_by_pointer() {
    player::process_turning(mouse_dx_accumulator);
    mouse_dx_accumulator = 0.0;
}

void Game::send_crate_drop() {
    session->send_drop_crate();
    gs->crate_drop_pending = false;
}

void Game::send_pending_requests() {
    GameState& s = *gs;
    if (s.radio_pending) {
        const bool on = *s.radio_pending == "on";
        s.radio_pending.reset();
        session->send_radio_listen(on);
    }
    if (s.vote_pending) {
        const int option = *s.vote_pending;
        s.vote_pending.reset();
        session->send_vote(option);
    }
    if (s.transport_hire_pending) {
        const std::string dest = *s.transport_hire_pending;
        s.transport_hire_pending.reset();
        session->send_transport_hire(dest);
    }
}

void Game::count_heartbeat() {
    if (++bb_ticks < BLACKBOX_HEARTBEAT_TICKS) return;
    bb_ticks = 0;
    try {
        neighbour::blackbox().snapshot("heartbeat");
    } catch (...) {
        // Silent: the black box is the game's own log, and a heartbeat line it cannot write has
        // nowhere better to go; the tick goes on.
    }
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
    neighbour::voice().get_voice().shutdown();
    try {
        neighbour::hrtf().shutdown();
    } catch (const std::exception& e) {
        console::linef("[HRTF] shutdown failed: %s", e.what());
    } catch (...) {
        console::line("[HRTF] shutdown failed");
    }
    if (g.session) g.session->disconnect();
}

// The display went away under the game (Xlib found the connection broken): the run ends as a quit
// does, but with display_watch::EXIT_DISPLAY_LOST, and says why first, aloud and in the crash log.
// Nothing here may talk to the display: the media layer's video is left as it is.
[[noreturn]] void end_on_display_loss(const char* display) {
    const auto said_at = std::chrono::steady_clock::now();
    console::linef("[Display] The display %s was lost; the game closes.", display);
    neighbour::blackbox().bc(std::string("DISPLAY lost: the connection to the X server ") + display +
                 " broke; the game ends as a quit does, exit status " +
                 std::to_string(display_watch::EXIT_DISPLAY_LOST));
    neighbour::speech().say_outcome(
        neighbour::t("main.display_lost", "The game window was lost with its display. Closing the game."), true, true);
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

Game::Game(std::unique_ptr<GameSession> session_in)
    : plan(std::make_unique<GamePlan>(GamePlan::real())) {
    // 1. The media layer, on a display the player sees.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0)
        throw std::runtime_error(std::string("the media layer cannot start: ") + SDL_GetError());
    require_visible_display();
    if (TTF_Init() != 0) console::linef("[HUD] text unavailable: %s", TTF_GetError());
    load_mixer_ahead();
    key_repeat = std::make_unique<game_clock::KeyRepeat>();

    // 2. The window.
    const Uint32 flags = config::WINDOWED ? 0u : static_cast<Uint32>(SDL_WINDOW_FULLSCREEN);
    window = SDL_CreateWindow("Tarrowby 2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config::WIN_WIDTH,
                              config::WIN_HEIGHT, flags);
    if (!window) throw std::runtime_error(std::string("the game window cannot open: ") + SDL_GetError());
    screen = neighbour::window_image().window_surface(window);
    if (!screen) throw std::runtime_error(std::string("the game window has no surface: ") + SDL_GetError());
    shown_game = this;
    display_watch::watch(window, end_on_display_loss);

    // 3. The panel's face. The session (none offline), then the parts in their order.
    panel = std::make_unique<StatusPanel>();
    session = std::move(session_in);
    run_steps(plan->startup);
    // Last: a constructor that fails leaves no watch behind. The first frame shows the whole window.
    SDL_AddEventWatch(&Game::note_exposure, this);
}

Game::~Game() {
    // Only tests get here: the process ends through `shutdown`.
    if (shown_game == this) shown_game = nullptr;
    key_repeat.reset();
    SDL_DelEventWatch(&Game::note_exposure, this);
    panel.reset();
    neighbour::window_image().forget_window_surface(window);
    if (window) SDL_DestroyWindow(window);
    TTF_Quit();
    SDL_Quit();
}

void Game::load_default_map() {
    const std::string& dir = config::MAP_PATH;
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) {
        console::linef("[Map] Maps directory not found: %s", dir.c_str());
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
        console::line("[Map] No map files in maps/ \xE2\x80\x94 starting in void.");
        return;
    }
    const std::string name =
        std::find(names.begin(), names.end(), "multi1") != names.end() ? std::string("multi1") : names.front();
    if (neighbour::map().load_and_apply_map(name, std::nullopt)) {
        console::linef("[Map] Loaded %s  start=(%.0f,%.0f)  facing=%.0f\xC2\xB0", name.c_str(), gs->mya, gs->myb,
                       gs->mytheda);
    } else {
        console::linef("[Map] Failed to load %s", name.c_str());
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
    console::line("Tarrowby 2 \xE2\x80\x94 Walking Prototype");
    console::linef("Mode   : %s", mode.c_str());
    console::linef("Map    : %s", gs->mymap.empty() ? "(none)" : gs->mymap.c_str());
    console::linef("Pos    : (%.1f, %.1f)  facing %.0f\xC2\xB0", gs->mya, gs->myb, gs->mytheda);
    for (const std::string_view line : KEY_SUMMARY) console::line(line);

    gs->cycletype = CYCLE_PLAY;
    key_repeat->enable(KEY_REPEAT_DELAY_MS, KEY_REPEAT_INTERVAL_MS);
    capture_mouse();
    // Warnings, each heard whole: the next warning and the first tick's zone line wait behind it.
    for (const std::string& conflict : pending_conflicts) neighbour::speech().say_outcome(conflict, true, true);
    pending_conflicts.clear();
    if (sound_manager && !sound_manager->audio_available()) {
        neighbour::speech().say_outcome(
            neighbour::t("main.no_audio_device",
                    "Warning. No audio device was found, so game sounds are off. In the desktop's sound "
                    "settings, set a playback device as the default, then restart the game."),
            true, true);
    }
}

void Game::frame() {
    neighbour::blackbox().check_interrupt();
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
    neighbour::window_image().window_surface_ready(window);
    frame_rects.clear();
    neighbour::renderer().render_game_view(screen, &frame_rects);
    if (panel->draw(screen, session.get(), clock.get_fps(), frame_rects)) {
        // A line reached past its band, over the view: the next frame draws both whole.
        neighbour::renderer().view_drawn_over();
        show_whole_window = true;
    }
    // The windows that take the global keys are offered a key first, so they are drawn last: on top.
    bool veiled = false;
    for (bool on_top : {false, true})
        for (const MenuWindow& w : plan->menus)
            if ((w.global_keys == GlobalKeys::TAKEN) == on_top && w.draw) {
                veiled = veiled || (w.is_open && w.is_open());
                w.draw(screen);
            }
    // An open window's veil lies over the whole frame: the next one draws the view and the panel anew.
    if (veiled) {
        neighbour::renderer().view_drawn_over();
        panel->drawn_over();
        show_whole_window = true;
    }
    // The window system is given only what changed; a frame that changed nothing shows nothing anew.
    if (show_whole_window) {
        neighbour::window_image().show_window_surface(window, nullptr, 0);
        show_whole_window = false;
    } else if (!frame_rects.empty()) {
        neighbour::window_image().show_window_surface(window, frame_rects.data(),
                                                    static_cast<int>(frame_rects.size()));
    }
    neighbour::blackbox().first_frame_shown();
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
    return std::any_of(plan->menus.begin(), plan->menus.end(),
                       [](const MenuWindow& w) { return w.rests_play && w.is_open(); });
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

void run_steps(const GameSteps& steps, Game& g, const std::function<bool(StepGate)>& open) {
    std::optional<StepGate> gate;
    bool run_open = false;
    for (const GameStep& step : steps) {
        if (step.gate != gate) {
            gate = step.gate;
            run_open = open(step.gate);
        }
        if (run_open && (!step.when || step.when(g))) step.run(g);
    }
}

void Game::run_steps(const GameSteps& steps) {
    ::run_steps(steps, *this, [this](StepGate gate) { return gate_open(gate); });
}

void Game::timer2_tick() { run_steps(plan->primary); }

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
    const int x = neighbour::map().world_tile(s.mya);
    const int y = neighbour::map().world_tile(s.myb);
    const bool on_map = x >= 1 && x <= s.mapwidth && y >= 1 && y <= s.mapheight;

    if (!s.tile.empty() && on_map) {
        const std::string zone = zone1_heard(neighbour::map().floor_zone1_name(s.floor, x, y));
        if (zone != s.myzone1) {
            const std::string old = s.myzone1;
            s.myzone1 = zone;
            if (s.speakzones) {
                if (zone.empty() && !old.empty())
                    neighbour::say(neighbour::t("main.leaving_zone", "Leaving {zone}", {{"zone", old}}), true, false);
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
        neighbour::say(neighbour::t("main.connection_lost", "Connection to the server was lost. Closing the game."),
                       true, true);
    }
}

void Game::timer_secondary_tick() { run_steps(plan->secondary); }

void Game::pump_while_paused() {
    try {
        run_steps(plan->pump);
    } catch (const std::exception& e) {
        console::linef("[pump] %s", e.what());
    } catch (...) {
        console::line("[pump] unknown error");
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
