// The game object: construction, the main loop with its two ticks, the world pump, shutdown.
#include "game.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>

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
#include "systems/ambient.h"
#include "systems/blackbox.h"
#include "systems/gamepad.h"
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

// ---- The real modules ----------------------------------------------------------------------------

GameLinks GameLinks::real() {
    GameLinks l;
    l.ticks = game_clock::media_clock;

    l.init_renderer = renderer::init_renderer;
    l.init_sound = [](const std::string& path) { return &sound::init_sound(path); };
    l.init_ambient = ambient::init_ambient;
    l.init_speech = [] { speech::init_speech(); };
    l.init_player = player::init_player;
    l.load_settings = [] { usersettings::load(); };
    l.set_language = [](const std::string& code) { return i18n::set_language(code); };
    l.load_bindings = [] { keyconfig::load(); };
    l.binding_conflicts = keyconfig::conflicts;
    l.init_gamepad = gamepad::init;

    l.sayit = [](const std::string& text, bool interrupt, bool history) { speech::sayit(text, interrupt, history); };

    l.pad_axis = keyconfig::pad_axis;
    l.axis_value = gamepad::axis_value;
    l.pad_pressed = gamepad::pressed;

    l.any_menu_open = [] {
        return game_menu::is_active() || safezone_menu::is_active() || beacons_menu::is_active() ||
               mutes_menu::is_active() || slash_menu::is_active() || volumes_menu::is_active() ||
               controls_menu::is_active() || inputbox::is_active() || nest_menu::is_active();
    };

    l.process_turning = player::process_turning;
    l.process_movement = player::process_movement;
    l.update_truck_ride = truck_ride::update_truck_ride;
    l.auto_walk_step = tracker::auto_walk_step;
    l.radarstuff = radar::radarstuff;
    l.stamina_tick = stamina::tick;
    l.stamina_bars = stamina::bars;
    l.stamina_factor = stamina::factor;
    l.tick_weapons = weapons::tick_weapons;
    l.handle_fire = [](GameSession* s, bool pressed) { weapons::handle_fire(s, pressed); };
    l.handle_bayonet = weapons::handle_bayonet;

    l.process_hordevox = hordevox::process_hordevox;
    l.process_zombie_player_growls = hordevox::process_zombie_player_growls;
    l.process_fire_sounds = fire_sounds::process_fire_sounds;
    l.process_remote_player_sounds = player_sounds::process_remote_player_sounds;
    l.process_crowdvox = crowdvox::process_crowdvox;
    l.process_prey_heartbeats = prey_sounds::process_prey_heartbeats;
    l.process_truck_sounds = truck_sounds::process_truck_sounds;
    l.process_player_breathing = crowdvox::process_player_breathing;
    l.process_player_fire = crowdvox::process_player_fire;
    l.update_sweeping_sounds = sound::update_sweeping_sounds;
    l.tracksounds = sound::tracksounds;
    l.voice_pump = [](GameSession* s) { voice::get_voice().pump(s); };
    l.process_heartbeat = health_sounds::process_heartbeat;
    l.tracker_tick = tracker::tick;
    l.update_radio = safezone_menu::update_radio;
    l.process_delayed_sounds = sound::process_delayed_sounds;
    l.sound2D_ds = sound::sound2D_ds;

    l.process_ambient_sounds = ambient::process_ambient_sounds;
    l.update_ambient_positions = ambient::update_ambient_positions;
    l.process_loot_sounds = ambient::process_loot_sounds;
    l.update_loot_sound_positions = ambient::update_loot_sound_positions;
    l.refresh_beacons = [] { map::refresh_beacons(); };
    l.tick_music = music::tick_music;
    l.snapshot = blackbox::snapshot;

    l.voice_shutdown = [] { voice::get_voice().shutdown(); };
    l.hrtf_shutdown = hrtf::shutdown;
    return l;
}

// ---- Construction --------------------------------------------------------------------------------

Game::Game(std::unique_ptr<GameSession> session_in, GameLinks links_in)
    : clock(links_in.ticks), links(std::move(links_in)) {
    // 1. The media layer.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER) != 0)
        throw std::runtime_error(std::string("the media layer cannot start: ") + SDL_GetError());
    if (TTF_Init() != 0) std::printf("[HUD] text unavailable: %s\n", TTF_GetError());
    key_repeat = std::make_unique<game_clock::KeyRepeat>(links.ticks);

    // 2. The window.
    const Uint32 flags = config::WINDOWED ? 0u : static_cast<Uint32>(SDL_WINDOW_FULLSCREEN);
    window = SDL_CreateWindow("Tarrowby 2", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, config::WIN_WIDTH,
                              config::WIN_HEIGHT, flags);
    if (!window) throw std::runtime_error(std::string("the game window cannot open: ") + SDL_GetError());
    screen = SDL_GetWindowSurface(window);
    if (!screen) throw std::runtime_error(std::string("the game window has no surface: ") + SDL_GetError());

    // 3. The panel's face. 4. The view. 5. The sound engine. 6. Ambience.
    font = open_panel_font();
    links.init_renderer();
    sound_manager = links.init_sound(config::SOUND_PATH);
    links.init_ambient(config::SOUND_PATH);
    // 7. Speech again: a fresh speech manager. 8. The player's movement fields.
    links.init_speech();
    links.init_player();
    // 9. The session; offline, the local map.
    session = std::move(session_in);
    if (!session) load_default_map();
    // 10. The clock.
    last_tick = last_tick_secondary = links.ticks();
    // 11. The settings again (restores the speech mode into the fresh manager). 12. The language.
    links.load_settings();
    links.set_language(gs->language);
    // 13. Bindings. 14. The action table. 15. Conflicts, spoken when play starts. 16. Controllers.
    links.load_bindings();
    init_action_map();
    pending_conflicts = links.binding_conflicts();
    links.init_gamepad();
}

Game::~Game() {
    // Only tests get here: the process ends through `shutdown`.
    key_repeat.reset();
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
    std::printf("Keys   : RMB=fwd  S=back  A/D=strafe  Shift+A/D=+-45  Shift+S=180\n");
    std::printf("         Ctrl+Shift+A/D=+-90  Shift+W=walk/run  Space=radar mute  L=walk lock  F1/2/3=sneak/walk/run\n");
    std::printf("         Arrow keys=wall radar (Shift=long)  E/Q=ring radar  Shift+E=long ring\n");
    std::printf("         V=zone  W=navigation  Z=ammo  X=health  N=north-up toggle\n");
    std::printf("         [/]=message history  Click=capture mouse  Esc=release/quit\n");
    std::printf("         LMB=fire (hold=auto)  R=reload  I=inventory  Tab=cycle screen reader\n");
    std::printf("         1-9/0/-/`=weapon class (press again to cycle)\n");
    std::fflush(stdout);

    gs->cycletype = 0;
    key_repeat->enable(KEY_REPEAT_DELAY_MS, KEY_REPEAT_INTERVAL_MS);
    capture_mouse();
    for (const std::string& conflict : pending_conflicts) links.sayit(conflict, true, true);
    pending_conflicts.clear();
    if (sound_manager && !sound_manager->audio_available()) {
        links.sayit(i18n::t("main.no_audio_device",
                            "Warning. No audio device was found, so game sounds are off. In the desktop's sound settings, "
                            "set a playback device as the default, then restart the game."),
                    true, true);
    }
}

void Game::frame() {
    blackbox::check_interrupt();
    key_repeat->pump();
    process_events();

    const Millis now = links.ticks();
    const auto primary = game_clock::ticks_for_frame(tick_accumulator, now - last_tick, config::TICK_MS,
                                                     MAX_PRIMARY_TICKS);
    const auto secondary = game_clock::ticks_for_frame(tick_accumulator_secondary, now - last_tick_secondary,
                                                       config::TICK_MS_SECONDARY, MAX_SECONDARY_TICKS);
    tick_accumulator = primary.owed;
    tick_accumulator_secondary = secondary.owed;
    for (int i = 0; i < primary.ticks; ++i) timer2_tick();
    for (int i = 0; i < secondary.ticks; ++i) timer_secondary_tick();
    last_tick = last_tick_secondary = now;

    draw();
    clock.tick(MAX_FPS);
}

void Game::draw() {
    renderer::render_game_view(screen);
    draw_hud();
    game_menu::draw(screen);
    safezone_menu::draw(screen);
    beacons_menu::draw(screen);
    mutes_menu::draw(screen);
    slash_menu::draw(screen);
    controls_menu::draw(screen);
    volumes_menu::draw(screen);
    nest_menu::draw(screen);
    inputbox::draw(screen);
    SDL_UpdateWindowSurface(window);
}

void Game::timer2_tick() {
    GameState& s = *gs;
    if (session) {
        session->process_messages();
        check_connection();
        if (lost_connection_at != 0) return;
    }
    service_menu_requests();
    const bool menu_open = links.any_menu_open();
    if (menu_open) mouse_dx_accumulator = 0.0;
    if (!pad_pending.empty()) apply_pad_actions(resolve_pad_active(links.pad_pressed()));

    const bool in_play = s.cycletype == 0;
    if (in_play && s.isdead) {
        mouse_dx_accumulator = 0.0;
        s.goingforward = s.backingup = s.stepleft = s.stepright = s.turningleft = s.turningright = 0;
        s.turn_stick = 0.0;
        s.stick_fwd = s.stick_back = s.stick_left = s.stick_right = 0;
    }
    if (in_play && !s.isdead && !menu_open) play_step();
    if (in_play && !s.isdead) world_step();
    links.process_delayed_sounds();
}

void Game::play_step() {
    GameState& s = *gs;
    if (s.walklock) s.goingforward = 1;

    // The controller's sticks.
    s.turn_stick = links.axis_value(links.pad_axis("rotate_rate_stick"));
    if (const auto walk = links.pad_axis("walk_stick")) {
        const auto [ax, ay] = stick_axes(*walk);
        const double x = links.axis_value(ax);
        const double y = links.axis_value(ay);
        s.stick_left = x <= -WALK_STICK_THRESHOLD;
        s.stick_right = x >= WALK_STICK_THRESHOLD;
        s.stick_fwd = y <= -WALK_STICK_THRESHOLD;
        s.stick_back = y >= WALK_STICK_THRESHOLD;
    } else {
        s.stick_left = s.stick_right = s.stick_fwd = s.stick_back = 0;
    }
    const double left_y = links.axis_value(SDL_CONTROLLER_AXIS_LEFTY);
    const double right_y = links.axis_value(SDL_CONTROLLER_AXIS_RIGHTY);
    if (left_y <= STICK_SPRINT_THRESHOLD && right_y <= STICK_SPRINT_THRESHOLD) {
        s.panic = true;
        stick_sprint = true;
    } else if (stick_sprint) {
        s.panic = false;
        stick_sprint = false;
    }

    links.process_turning(mouse_dx_accumulator);
    mouse_dx_accumulator = 0.0;
    if (s.riding_truck != 0) {
        links.update_truck_ride();
    } else {
        links.auto_walk_step();
        links.process_movement();
    }

    update_zones();
    links.radarstuff();
    if (session && !s.map_loot.empty()) try_auto_pickup();
    if (session && s.crate_drop_pending) {
        session->send_drop_crate();
        s.crate_drop_pending = false;
    }
    links.stamina_tick();
    links.tick_weapons(session.get());
    if (mouse_captured) {
        if (bayonet_held) links.handle_bayonet(session.get());
        else if (fire_held) links.handle_fire(session.get(), false);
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
                    links.sayit(i18n::t("main.leaving_zone", "Leaving {zone}", {{"zone", old}}), true, false);
                else if (!zone.empty())
                    links.sayit(zone, true, false);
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

// The world's own sounds, heard in the primary tick and in the world pump alike: zombies and zombie
// players, fires, other players' steps, civilians and guards, prey, trucks, the player's breathing
// and burning.
void Game::play_world_voices() {
    links.process_hordevox();
    links.process_zombie_player_growls();
    links.process_fire_sounds();
    links.process_remote_player_sounds();
    links.process_crowdvox();
    links.process_prey_heartbeats();
    links.process_truck_sounds();
    links.process_player_breathing();
    links.process_player_fire();
}

void Game::world_step() {
    GameState& s = *gs;
    GameSession* net = session.get();
    play_world_voices();
    links.update_sweeping_sounds();
    links.tracksounds(s.mya, s.myb, s.mytheda + s.turrettheda);
    links.voice_pump(net);
    links.process_heartbeat();
    tick_beacon_beep();
    links.tracker_tick(net);
    links.update_radio();
    if (!net) return;  // the requests wait for a session
    if (s.radio_pending) {
        const bool on = *s.radio_pending == "on";
        s.radio_pending.reset();
        net->send_radio_listen(on);
    }
    if (s.vote_pending) {
        const int option = *s.vote_pending;
        s.vote_pending.reset();
        net->send_vote(option);
    }
    if (s.transport_hire_pending) {
        const std::string dest = *s.transport_hire_pending;
        s.transport_hire_pending.reset();
        net->send_transport_hire(dest);
    }
}

void Game::check_connection() {
    const Millis now = links.ticks();
    if (lost_connection_at != 0) {
        if (now - lost_connection_at >= CLOSE_AFTER_LOSS_MS) running = false;
        return;
    }
    if (session->state() == STATE_IN_GAME && !session->conn().is_connected()) {
        // 0 means "not lost", so a loss at the clock's very start is kept as 1 ms.
        lost_connection_at = std::max<Millis>(now, 1);
        release_mouse();
        links.sayit(i18n::t("main.connection_lost", "Connection to the server was lost. Closing the game."), true, true);
    }
}

void Game::timer_secondary_tick() {
    if (gs->cycletype == 0) {
        links.process_ambient_sounds();
        links.update_ambient_positions();
        links.process_loot_sounds(config::SOUND_PATH);
        links.update_loot_sound_positions(config::SOUND_PATH);
        links.refresh_beacons();
        links.tick_music();
    }
    if (session) {
        session->send_move();
        session->maybe_sync_inventory();
    }
    if (++bb_ticks >= BLACKBOX_HEARTBEAT_TICKS) {
        bb_ticks = 0;
        try {
            links.snapshot("heartbeat");
        } catch (...) {
        }
    }
}

void Game::pump_while_paused() {
    const GameState& s = *gs;
    if (s.cycletype != 0 || s.isdead) return;
    try {
        if (session) session->process_messages();
        if (s.riding_truck != 0) links.update_truck_ride();
        play_world_voices();
        links.process_heartbeat();
        links.process_ambient_sounds();
        links.update_ambient_positions();
        links.process_loot_sounds(config::SOUND_PATH);
        links.update_loot_sound_positions(config::SOUND_PATH);
        links.process_delayed_sounds();
    } catch (const std::exception& e) {
        std::printf("[pump] %s\n", e.what());
    } catch (...) {
        std::printf("[pump] unknown error\n");
    }
}

// The sound library's table is checked against this program's layout when it is bound, so an older
// library that lacks an option never gets this far: the call needs no retry without `scoped`.
std::pair<int, int> Game::safe_sound2D_ds(double lx, double ly, double angle, double sx, double sy,
                                          double max_distance, double muffle_factor, bool scoped, double vertical) {
    return links.sound2D_ds(lx, ly, angle, sx, sy, max_distance, muffle_factor, scoped, vertical);
}

// ---- Shutdown ------------------------------------------------------------------------------------

void Game::shutdown() {
    links.voice_shutdown();
    try {
        links.hrtf_shutdown();
    } catch (...) {
    }
    if (session) session->disconnect();
    key_repeat.reset();
    SDL_Quit();
    std::fflush(nullptr);
    std::exit(0);
}
