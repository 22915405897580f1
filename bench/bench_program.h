#pragma once
// What the benchmarks of the game object share: the program's registry bound as at start-up, a program
// folder of their own, and the statistic they report. A program that includes this defines TB_GAME_DIR
// (the built program folder) and links the extension bridges (tb_ext_bridges).
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "modules.h"
#include "registry.h"

namespace benchprog {

// The least of the repetitions: the figure least disturbed by other work on a shared machine.
inline double min_of(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// The program's registry with its own tables and the extension libraries of the built program folder,
// stamina (loaded on first use in the program) included, bound once for the process.
inline registry::Store& bound_registry() {
    static registry::Store store;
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

// A fresh program folder named `name` in the temporary folder (the player's files are written there),
// with the bundled maps.
inline std::string program_folder(const std::string& name) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy(fs::path(TB_GAME_DIR) / "maps", dir / "maps", fs::copy_options::recursive);
    return dir.string();
}

}  // namespace benchprog
