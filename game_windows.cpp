// The program's windows that take input, in the order a key is offered to them.
#include "game_local.h"
#include "ui/beacons_menu.h"
#include "ui/controls_menu.h"
#include "ui/game_menu.h"
#include "ui/inputbox.h"
#include "ui/mutes_menu.h"
#include "ui/nest_menu.h"
#include "ui/safezone_menu.h"
#include "ui/slash_menu.h"
#include "ui/volumes_menu.h"

MenuTable GameLinks::real_menus() {
    using T = WindowTakes;
    // name, is open, key press, Fire, draw, takes the global keys, the settings menu, a mouse button,
    // the controller's Fire, the wheel swallowed.
    return {
        {"input_box", inputbox::is_active, inputbox::handle_keydown, {}, inputbox::draw, true, false, T::EVERYTHING,
         T::NOTHING, true},
        {"settings", game_menu::is_active, game_menu::handle_keydown, {}, game_menu::draw, false, true, T::NOTHING,
         T::EVERYTHING, true},
        {"safezone", safezone_menu::is_active, safezone_menu::handle_keydown, {}, safezone_menu::draw, false, false,
         T::NOTHING, T::EVERYTHING, true},
        {"beacons", beacons_menu::is_active, beacons_menu::handle_keydown, beacons_menu::handle_fire,
         beacons_menu::draw, false, false, T::FIRE, T::FIRE, true},
        {"mutes", mutes_menu::is_active, mutes_menu::handle_keydown, mutes_menu::handle_fire, mutes_menu::draw, false,
         false, T::FIRE, T::FIRE, true},
        {"slash", slash_menu::is_active, slash_menu::handle_keydown, slash_menu::handle_fire, slash_menu::draw, false,
         false, T::FIRE, T::FIRE, true},
        {"controls", controls_menu::is_active, controls_menu::handle_keydown, {}, controls_menu::draw, false, false,
         T::EVERYTHING, T::FIRE, true},
        {"volumes", volumes_menu::is_active, volumes_menu::handle_keydown, {}, volumes_menu::draw, false, false,
         T::FIRE, T::FIRE, true},
        {"nest", nest_menu::is_active, nest_menu::handle_keydown, {}, nest_menu::draw, false, false, T::NOTHING,
         T::NOTHING, false},
    };
}
