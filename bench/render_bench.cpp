// One frame as the program draws it, in a busy scene: the game object's own frame (Game::draw: the
// top-down view, the status panel, the open windows, then the window's surface put on screen as the
// program presents it) on a real window. The scene: a large map with walls, water and an upper floor,
// hundreds of zombies and players, trucks, nests, the behemoth and loot, in motion as online play shows
// it (a frame every 1/60 s, the server's snapshot every tick moving every zombie and player on, the view
// interpolating between the last two); the player turning, locked north, turning upstairs, and stepping
// onto another tile every frame (the loot line-of-sight cache rebuilt).
// Each frame is measured as presented: on SDL's dummy video driver, and when DISPLAY names an X server,
// on it as the program presents (through the window system's own image) and, beside it, through an
// OpenGL texture (SDL's own choice where the program does not make it).
// What a frame's figure includes: the drawing (Game::draw: the view, the panel, the open windows) and
// the hand-over of what changed to the window system: on X through the window's own image, a request
// for each changed part (XShmPutImage) and the flush that sends them; otherwise SDL's update of its
// window surface (nothing past the drawing on the dummy driver; the texture's upload and present through
// OpenGL). The X server's own read of the image is outside it: the server reads after the hand-over,
// and the wait for its note that it has read it (platform::window_surface_ready) is taken between
// frames, untimed, as in play, where a frame comes 16 ms after the last.
// Each run counts the frames handed over and the pixels they showed; a run that showed none fails.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_checks.h"
#include "bench_program.h"
#include "config.h"
#include "entities/player/player.h"
#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "platform/window_image.h"
#include "systems/renderer.h"
#include "systems/world_clock.h"
#include "tests/support/fake_sound.h"

namespace {

constexpr int MAP = 300;
// Frames a second the game draws at most (the frame limiter), so the seconds a frame stands for.
constexpr double FRAME_S = 1.0 / Game::MAX_FPS;
// How far a zombie or player moves between two snapshots, tiles.
constexpr double SNAPSHOT_STEP = 0.1;

// How the frame reaches the screen.
struct Presentation {
    const char* name;
    const char* video_driver;
    const char* framebuffer_acceleration;  // SDL_HINT_FRAMEBUFFER_ACCELERATION
};
// The program's own way (main() asks for the window system's image: "0"), on the dummy driver and on X;
// and on X the OpenGL texture SDL would choose by itself.
constexpr Presentation DUMMY{"dummy", "dummy", "0"};
constexpr Presentation X11{"x11", "x11", "0"};
constexpr Presentation X11_OPENGL{"x11_opengl", "x11", "opengl"};

enum class Motion { TURNING, STILL, STEPPING };

// The busy scene around the player at (150.3, 149.6).
void fill_world(GameState& state) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> near(-14.0, 14.0);
    std::uniform_int_distribution<int> kind(0, 19);

    state.mapwidth = state.mapheight = MAP;
    state.tile.assign(MAP + 1, std::vector<int>(MAP + 1, 1));
    for (int x = 1; x <= MAP; ++x)
        for (int y = 1; y <= MAP; ++y) {
            const int k = kind(rng);
            state.tile[x][y] = k == 0 ? 2 : k == 1 ? 4 : k == 2 ? 3 : 1;
        }
    state.tiletype_lookup = {{1, 1}, {2, 2}, {3, 3}, {4, 4}};
    state.tilecolor = {{1, 0x00A000}, {2, 0x787878}, {3, 0xC80000}, {4, 0xFF5A00}};

    // An upper floor of two pieces over the middle, with openings.
    for (int i = 0; i < 2; ++i) {
        FloorPiece p;
        p.offX = 100 + i * 50;
        p.offY = 100;
        p.w = 50;
        p.h = 100;
        p.tile.assign(p.w + 1, std::vector<int>(p.h + 1, 1));
        for (int x = 1; x <= p.w; ++x)
            for (int y = 1; y <= p.h; ++y) p.tile[x][y] = kind(rng) < 3 ? 3 : kind(rng) == 0 ? 2 : 1;
        p.passof = {{1, 1}, {2, 2}, {3, 3}};
        p.colorof = {{1, 0x6496C8}, {2, 0x1E3C5A}, {3, 0}};
        state.floor_pieces[2].push_back(std::move(p));
    }

    state.mya = 150.3;
    state.myb = 149.6;
    state.mytheda = 37;
    for (int i = 1; i <= 400; ++i) {
        MpZombie& z = state.mp_zombies[i];
        z.px = 150 + near(rng);
        z.py = 150 + near(rng);
        z.x = z.px + 0.2;
        z.y = z.py - 0.1;
        z.type = 1 + i % 11;
        z.floor = i % 5 == 0 ? 2 : 0;
    }
    for (int i = 1; i <= 150; ++i) {
        MpPlayer& p = state.mp_players[i];
        p.name = "P" + std::to_string(i);
        p.px = 150 + near(rng);
        p.py = 150 + near(rng);
        p.x = p.px + 0.1;
        p.y = p.py;
        p.bot = i % 3 == 0;
        p.guard = i % 9 == 0;
        p.zombie = i % 4 == 0;
        p.floor = i % 7 == 0 ? 2 : 0;
    }
    for (int i = 1; i <= 12; ++i) {
        MpTruck& t = state.mp_trucks[i];
        t.x = 150 + near(rng);
        t.y = 150 + near(rng);
        t.heading = i * 29.0;
    }
    for (int i = 1; i <= 6; ++i) state.nests[i] = Nest{150 + near(rng), 150 + near(rng), 0, 3};
    for (int x = 140; x < 160; ++x)
        for (int y = 140; y < 150; ++y) state.nest_tiles[0].insert({x, y});
    state.behemoth = Behemoth{};
    state.behemoth->x = state.behemoth->px = 158;
    state.behemoth->y = state.behemoth->py = 152;
    for (int i = 1; i <= 120; ++i) {
        const LootId id = std::int64_t{i};
        state.map_loot[id] = MapLoot{150 + near(rng), 150 + near(rng), i % 6 == 0 ? 2 : 0, i % 10 == 0 ? "Crate" : "Can"};
    }
    state.lootsize = 2;
}

// While it lives, the modules the game's start-up calls do nothing but the view's readying: a frame
// needs no other part, and the scene stays as it was filled (no map is loaded over it, no sound
// device opened). The registry's real tables come back when it ends.
class QuietStart {
public:
    explicit QuietStart(tbtest::TestRegistry& r) : r_(r) {
        quiet(sound_, "sound").init_sound = [](const std::string&) -> sound::SoundManager& {
            static tbtest::QuietSoundManager manager;
            return manager;
        };
        quiet(ambient_, "ambient").init_ambient = [](const std::string&) {};
        quiet(speech_, "speech").init_speech = []() -> speech::ScreenReaderManager& {
            return speech::get_speech_manager();
        };
        quiet(player_, "player").init_player = [] {};
        quiet(usersettings_, "usersettings").load = [](const std::string&) {};
        quiet(i18n_, "i18n").set_language = [](std::string_view, std::source_location) { return true; };
        auto& keys = quiet(keyconfig_, "keyconfig");
        keys.load = [](const std::string&) {};
        keys.conflicts = [] { return std::vector<std::string>{}; };
        quiet(gamepad_, "gamepad").init = [] {};
        quiet(map_, "map").load_and_apply_map = [](const std::string&, const std::optional<std::string>&) {
            return true;
        };
    }
    ~QuietStart() {
        for (const auto& put_back : real_) put_back();
    }
    QuietStart(const QuietStart&) = delete;
    QuietStart& operator=(const QuietStart&) = delete;

private:
    // A copy of `name`'s table, put in the registry in its place; the caller quiets its members.
    template <class Api>
    Api& quiet(Api& copy, const char* name) {
        const Api& real = registry::table<Api>(name);
        real_.emplace_back([this, name, &real] { r_.add(name, &real); });
        copy = real;
        r_.add(name, &copy);
        return copy;
    }
    tbtest::TestRegistry& r_;
    std::vector<std::function<void()>> real_;  // each puts a real table back
    sound::Api sound_{};
    ambient::Api ambient_{};
    speech::Api speech_{};
    player::Api player_{};
    usersettings::Api usersettings_{};
    i18n::Api i18n_{};
    keyconfig::Api keyconfig_{};
    gamepad::Api gamepad_{};
    map::Api map_{};
};

struct Scene {
    GameState state;
    std::unique_ptr<Game> game;
    static inline double now = 10.0;  // the view's clock, s: the monotonic reading of the registry's clock
    std::vector<double> drift;  // each zombie's and player's step per snapshot

    explicit Scene(const Presentation& p) {
        gs = &state;
        now = 10.0;
        fill_world(state);
        state.last_tick_time = now;
        std::mt19937 rng(11);
        std::uniform_real_distribution<double> step(-SNAPSHOT_STEP, SNAPSHOT_STEP);
        drift.resize(2 * (state.mp_zombies.size() + state.mp_players.size()));
        for (double& d : drift) d = step(rng);

        setenv("SDL_VIDEODRIVER", p.video_driver, 1);
        config::init(benchprog::program_folder("tarrowby-render-bench"));
        benchprog::bound_registry();
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, p.framebuffer_acceleration, SDL_HINT_OVERRIDE);
        // The game object with only the view's part of its start-up doing anything.
        try {
            const QuietStart quiet(benchprog::bound_registry());
            game = std::make_unique<Game>(nullptr);
        } catch (...) {
            gs = nullptr;
            throw;
        }
        static const world_clock::Api clock = [] {
            world_clock::Api c = world_clock::api();
            c.monotonic_s = [] { return now; };
            return c;
        }();
        benchprog::bound_registry().add("world_clock", &clock);
    }
    ~Scene() {
        renderer::detail::shutdown();
        benchprog::bound_registry().add("world_clock", &world_clock::api());
        game.reset();
        gs = nullptr;
    }

    // The next frame's moment; a snapshot arrives when a tick has passed since the last one.
    void advance(benchmark::State& st, Motion motion) {
        now += FRAME_S;
        if (now - state.last_tick_time >= config::TICK_MS / 1000.0) {
            st.PauseTiming();
            std::size_t k = 0;
            auto move = [&](auto& entity) {
                entity.px = entity.x;
                entity.py = entity.y;
                entity.x += drift[k++];
                entity.y += drift[k++];
            };
            for (auto& [id, z] : state.mp_zombies) move(z);
            for (auto& [id, p] : state.mp_players) move(p);
            for (double& d : drift) d = -d;  // back and forth, so the crowd stays around the player
            state.last_tick_time = now;
            st.ResumeTiming();
        }
        if (motion == Motion::TURNING) state.mytheda += 1.0;
        if (motion == Motion::STEPPING) state.mya += state.mya < 150.5 ? 1.0 : -1.0;  // onto the next tile and back
    }
};

// While it lives, the window image's table in the bound registry counts the hand-overs of the game
// object's frames and the pixels they showed. One at a time.
class FramesShown {
public:
    FramesShown() : real_(registry::table<platform::window_image::Api>("window_image")) {
        real() = &real_;
        frames() = pixels() = 0;
        counting_ = real_;
        counting_.show_window_surface = [](SDL_Window* window, const SDL_Rect* rects, int count) {
            ++frames();
            if (!rects) {
                int w = 0, h = 0;
                SDL_GetWindowSize(window, &w, &h);
                pixels() += static_cast<long long>(w) * h;
            }
            for (int i = 0; rects && i < count; ++i) pixels() += static_cast<long long>(rects[i].w) * rects[i].h;
            real()->show_window_surface(window, rects, count);
        };
        benchprog::bound_registry().add("window_image", &counting_);
    }
    ~FramesShown() { benchprog::bound_registry().add("window_image", &real_); }
    FramesShown(const FramesShown&) = delete;
    FramesShown& operator=(const FramesShown&) = delete;

    static long long& frames() {
        static long long n = 0;
        return n;
    }
    static long long& pixels() {
        static long long n = 0;
        return n;
    }

private:
    static const platform::window_image::Api*& real() {
        static const platform::window_image::Api* table = nullptr;
        return table;
    }
    const platform::window_image::Api& real_;
    platform::window_image::Api counting_;
};

void frames(benchmark::State& st, const Presentation& p, Motion motion, bool north_up, int floor) {
    benchcheck::Run run(st);
    std::unique_ptr<Scene> made;
    try {
        made = std::make_unique<Scene>(p);
    } catch (const std::exception& e) {
        run.fail(e.what());
        return;
    }
    Scene& scene = *made;
    scene.state.view_north_up = north_up;
    scene.state.floor = floor;
    const FramesShown shown;
    for (auto _ : st) {
        scene.advance(st, motion);
        // In play a frame comes 16 ms after the last, by which time the X server has long read the
        // picture the last one handed over (its note comes in with the events); frames drawn back to
        // back would wait for the server's copy instead, which is the server's time, not the frame's.
        st.PauseTiming();
        platform::window_surface_ready(scene.game->window);
        st.ResumeTiming();
        scene.game->draw();
    }
    run.did("frames_shown", static_cast<double>(FramesShown::frames()));
    run.did("pixels_shown", static_cast<double>(FramesShown::pixels()));
}

// The four frames on each way of presenting them this machine offers.
const bool registered = [] {
    std::vector<const Presentation*> ways{&DUMMY};
    const char* display = std::getenv("DISPLAY");
    if (display && *display) {
        ways.push_back(&X11);
        ways.push_back(&X11_OPENGL);
    }
    struct Frame {
        const char* name;
        Motion motion;
        bool north_up;
        int floor;
    };
    constexpr Frame FRAMES[] = {
        {"BM_FrameTurned", Motion::TURNING, false, 0},
        {"BM_FrameNorthUp", Motion::STILL, true, 0},
        {"BM_FrameUpstairs", Motion::TURNING, false, 2},
        {"BM_FrameAfterAStep", Motion::STEPPING, false, 0},
    };
    for (const Frame& f : FRAMES)
        for (const Presentation* way : ways)
            benchmark::RegisterBenchmark((std::string(f.name) + "/" + way->name).c_str(),
                                         [f, way](benchmark::State& st) { frames(st, *way, f.motion, f.north_up, f.floor); })
                ->Unit(benchmark::kMicrosecond)
                ->ComputeStatistics("min", benchprog::min_of);
    return true;
}();

}  // namespace
