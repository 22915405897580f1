#include "modules.h"

#include "config.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "systems/haptics.h"
#include "systems/hrtf.h"
#include "systems/i18n.h"
#include "systems/map.h"
#include "systems/speech.h"
#include "systems/volume_overrides.h"
#include "utils/math.h"

namespace modules {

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

void bind_extensions(registry::Store& store, const std::string& internal_folder) {
    for (const char* name : REQUIRED_EXTENSIONS) registry::load_extension(store, internal_folder, name);
    store.set_loader([&store, internal_folder](std::string_view name) {
        for (const char* lazy : LAZY_EXTENSIONS)
            if (name == lazy) registry::load_extension(store, internal_folder, name);
    });
}

}  // namespace modules
