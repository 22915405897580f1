#pragma once
// What the benchmarks of the game object share: the program's registry bound as at start-up, a program
// folder of their own, and the statistic they report. A program that includes this defines TB_GAME_DIR
// (the built program folder) and links the extension bridges (tb_ext_bridges).
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "game_state.h"
#include "modules.h"
#include "registry.h"
#include "systems/file_writer.h"
#include "systems/sound/sound.h"
#include "tests/support/test_registry.h"

namespace benchprog {

// The least of the repetitions: the figure least disturbed by other work on a shared machine.
inline double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The program's registry with its own tables and the extension libraries of the built program folder,
// stamina (loaded on first use in the program) included, bound once for the process. A table a
// benchmark puts in beside them is checked as a test's is (tests/support/test_registry.h).
inline tbtest::TestRegistry& bound_registry() {
    static tbtest::TestRegistry store;
    static bool bound = false;
    if (!bound) {
        registry::bind(&store);
        modules::register_program_tables(store);
        const std::string internal = std::string(TB_GAME_DIR) + "/_internal";
        modules::bind_extensions(store, internal);
        registry::load_extension(store, internal, "stamina");
        bound = true;
    }
    return store;
}

// The program's own game state (the one the extension libraries bound when they loaded), fresh, with
// the registry bound.
inline GameState& fresh_program_state() {
    bound_registry();
    gs = game_state::api().state;
    *gs = GameState{};
    return *gs;
}

// While it lives, the sound engine's table in the bound registry counts what is asked of it (by the
// program's modules and the extension libraries alike): the sound files sought in the pack, the sounds
// asked to start and those of them the engine played (a sound asked for with every channel taken by
// louder ones does not play). One at a time.
class SoundsStarted {
public:
    SoundsStarted() : real_(registry::table<sound::Api>("sound")) {
        real() = &real_;
        sought() = asked() = played() = 0;
        counting_ = real_;
        counting_.find_sound = [](const std::string& path) {
            ++sought();
            return real()->find_sound(path);
        };
        counting_.play_at = [](const sound::Placement& p) { return noted(real()->play_at(p)); };
        counting_.makesound = [](auto... a) { return noted(real()->makesound(a...)); };
        counting_.makesound_positional = [](auto... a) { return noted(real()->makesound_positional(a...)); };
        bound_registry().add("sound", &counting_);
    }
    ~SoundsStarted() { bound_registry().add("sound", &real_); }
    SoundsStarted(const SoundsStarted&) = delete;
    SoundsStarted& operator=(const SoundsStarted&) = delete;

    static long long& sought() {
        static long long n = 0;
        return n;
    }
    static long long& asked() {
        static long long n = 0;
        return n;
    }
    static long long& played() {
        static long long n = 0;
        return n;
    }

private:
    static const sound::Api*& real() {
        static const sound::Api* table = nullptr;
        return table;
    }
    static sound::ChannelId noted(sound::ChannelId id) {
        ++asked();
        played() += id != 0;
        return id;
    }
    const sound::Api& real_;
    sound::Api counting_;
};

// A fresh program folder named `name` in the temporary folder (the player's files are written there),
// with the bundled maps.
inline std::string program_folder(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / name;
    // An earlier benchmark's game may still be saving into the folder (its key bindings, on the
    // writer's thread): that ends first, so the folder is not emptied while a file is made in it.
    file_writer::flush_all();
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(fs::path(TB_GAME_DIR) / "maps", dir / "maps", fs::copy_options::recursive);
    return dir.string();
}

}  // namespace benchprog
