/*
 * Fills the registry through which the program's parts call one another, in two steps. First the
 * program's own function tables are added by name, and two callbacks are connected so that lower
 * modules can reach higher ones. Then the required extension libraries are loaded, and a loader is
 * left in the store for those wanted later. The program's entry runs the steps in this order,
 * after binding the store itself.
 */
#include "modules.h"

#include "combat/weapons/weapons.h"
#include "config.h"
#include "entities/fire_sounds.h"
#include "entities/player_sounds.h"
#include "entities/prey_sounds.h"
#include "entities/truck_ride.h"
#include "entities/truck_sounds.h"
#include "game_services.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "platform/window_image.h"
#include "systems/ambient.h"
#include "systems/beacon_keys.h"
#include "systems/blackbox.h"
#include "systems/commands.h"
#include "systems/gamepad.h"
#include "systems/haptics.h"
#include "systems/health_sounds.h"
#include "systems/hrtf.h"
#include "systems/i18n.h"
#include "systems/keyconfig.h"
#include "systems/map.h"
#include "systems/music.h"
#include "systems/renderer.h"
#include "systems/speech.h"
#include "systems/tracker.h"
#include "systems/usersettings.h"
#include "systems/voice.h"
#include "systems/volume_overrides.h"
#include "systems/voiceprompt.h"
#include "systems/world_clock.h"
#include "systems/world_random.h"
#include "ui/beacons_menu.h"
#include "ui/chat_input.h"
#include "ui/chat_tk.h"
#include "ui/chat_win32.h"
#include "ui/controls_menu.h"
#include "ui/game_menu.h"
#include "ui/inputbox.h"
#include "ui/menu_inventory.h"
#include "ui/mutes_menu.h"
#include "ui/nest_menu.h"
#include "ui/safezone_menu.h"
#include "ui/slash_menu.h"
#include "ui/volumes_menu.h"
#include "utils/math.h"

namespace modules {

void register_program_tables(registry::Store& r) {
    r.add("game_state", &game_state::api());
    r.add("config", &config::api());
    r.add("math", &math::api());
    // Extension libraries reach the slots through this table: the inventory bridge names the same
    // five functions that inventory::api() fills in.
    r.add("inventory", &inventory::api());
    r.add("volume_overrides", &volume_overrides::api());
    r.add("hrtf", &hrtf::api());
    r.add("map", &map::api());
    r.add("speech", &speech::api());
    r.add("i18n", &i18n::api());
    r.add("haptics", &haptics::api());
    // The one clock and the one generator, which every module reads through the registry.
    r.add("world_clock", &world_clock::api());
    r.add("world_random", &world_random::api());
    // The modules the game object calls through the registry (speech, inventory, i18n, map and hrtf too).
    r.add("gamepad", &gamepad::api());
    r.add("keyconfig", &keyconfig::api());
    r.add("blackbox", &blackbox::api());
    r.add("ambient", &ambient::api());
    r.add("tracker", &tracker::api());
    r.add("voice", &voice::api());
    r.add("voiceprompt", &voiceprompt::api());
    r.add("commands", &commands::api());
    r.add("chat_input", &chat_input::api());
    r.add("chat_win32", &chat_win32::api());
    r.add("chat_tk", &chat_tk::api());
    // Separate from "inventory" above: that table changes and counts the slots, while this one
    // takes the keys of the inventory browser window.
    r.add("menu_inventory", &menu_inventory::api());
    r.add("game_menu", &game_menu::api());
    // Serves two rows of the window table: the controls menu itself, and the capture of a new
    // binding, which is offered input first.
    r.add("controls_menu", &controls_menu::api());
    r.add("beacons_menu", &beacons_menu::api());
    r.add("mutes_menu", &mutes_menu::api());
    r.add("nest_menu", &nest_menu::api());
    r.add("safezone_menu", &safezone_menu::api());
    r.add("slash_menu", &slash_menu::api());
    r.add("volumes_menu", &volumes_menu::api());
    r.add("inputbox", &inputbox::api());
    r.add("renderer", &renderer::api());
    r.add("window_image", &platform::window_image::api());
    r.add("usersettings", &usersettings::api());
    r.add("music", &music::api());
    r.add("health_sounds", &health_sounds::api());
    r.add("beacon_keys", &beacon_keys::api());
    r.add("truck_ride", &truck_ride::api());
    r.add("fire_sounds", &fire_sounds::api());
    r.add("player_sounds", &player_sounds::api());
    r.add("prey_sounds", &prey_sounds::api());
    r.add("truck_sounds", &truck_sounds::api());
    r.add("game_services", &game_services::api());
    // What modules ask of those above them, connected here so that they include nothing above them.
    speech::connect_settings_save([](std::source_location where) { usersettings::save({}, where); });
    // Only the function's address is handed over here; nothing is equipped yet, and the "weapons"
    // library is bound after this function returns.
    commands::connect_weapons(&weapons::equip_weapon);
}

void bind_extensions(registry::Store& store, const std::string& internal_folder) {
    // Loads in the order of the array. A TableError from any library leaves this function at once,
    // before the loader below is set, and the program's entry prints it and exits with status 1.
    for (const char* name : REQUIRED_EXTENSIONS) registry::load_extension(store, internal_folder, name);
    // The folder is captured by copy because the entry passes a temporary string, gone by the time
    // a lazy library is wanted. The store is captured by reference, so it must outlive the
    // loader's use; the entry keeps it in a function-local static.
    store.set_loader([&store, internal_folder](std::string_view name) {
        // Compares by content, so "websocket" loads its library, while a name outside the lazy
        // list, such as "sound", falls through and loads nothing.
        for (const char* lazy : LAZY_EXTENSIONS)
            if (name == lazy) registry::load_extension(store, internal_folder, name);
    });
}

}  // namespace modules
