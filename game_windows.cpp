// The program's windows that take input, in the order a key is offered to them. Each window is read
// through its module's table in the registry (`neighbour::`), so a test opens a window by faking the
// module's table.
#include "config.h"
#include "game_local.h"
#include "game_state.h"

namespace {

// A menu's window read through its table: is open, key press, Fire (when the menu has one), draw;
// `row` gives the rest (and may give its own key press).
template <class Api>
MenuWindow menu(std::string name, const Api& (*table)(), MenuWindow row) {
    row.name = std::move(name);
    row.is_open = [table] { return table().is_active(); };
    if (!row.keydown) row.keydown = [table](Game&, const menu_draw::KeyPress& p) { table().handle_keydown(p); };
    if constexpr (requires(const Api& a) { a.handle_fire(); }) row.fire = [table] { table().handle_fire(); };
    row.draw = [table](SDL_Surface* screen) { table().draw(screen); };
    return row;
}

}  // namespace

MenuTable GamePlan::real_menus() {
    using T = WindowTakes;
    // The settings menu may ask to quit; closing it in play gives the pointer back.
    const auto settings_keys = [](Game& g, const menu_draw::KeyPress& p) {
        neighbour::game_menu().handle_keydown(p);
        if (neighbour::game_menu().take_quit_request()) g.running = false;
        else if (!neighbour::game_menu().is_active() && g.in_play()) g.capture_mouse();
    };
    return {
        // The controls menu waiting for a new binding: the key, button, wheel step or controller
        // button it waits for is any event.
        {.name = "controls_capture",
         .is_open = [] { return neighbour::controls_menu().is_capturing(); },
         .every_event = [](const SDL_Event& e) { neighbour::controls_menu().capture_event(e); },
         .mouse = T::EVERYTHING,
         .pad_fire = T::EVERYTHING,
         .swallows_wheel = true},
        menu("input_box", neighbour::inputbox,
             {.global_keys = GlobalKeys::TAKEN, .mouse = T::EVERYTHING, .swallows_wheel = true}),
        menu("settings", neighbour::game_menu,
             {.keydown = settings_keys, .pad_fire = T::EVERYTHING, .swallows_wheel = true}),
        menu("safezone", neighbour::safezone_menu, {.pad_fire = T::EVERYTHING, .swallows_wheel = true}),
        menu("beacons", neighbour::beacons_menu, {.mouse = T::FIRE, .pad_fire = T::FIRE, .swallows_wheel = true}),
        menu("mutes", neighbour::mutes_menu, {.mouse = T::FIRE, .pad_fire = T::FIRE, .swallows_wheel = true}),
        menu("slash", neighbour::slash_menu, {.mouse = T::FIRE, .pad_fire = T::FIRE, .swallows_wheel = true}),
        menu("controls", neighbour::controls_menu,
             {.mouse = T::EVERYTHING, .pad_fire = T::FIRE, .swallows_wheel = true}),
        menu("volumes", neighbour::volumes_menu, {.mouse = T::FIRE, .pad_fire = T::FIRE, .swallows_wheel = true}),
        menu("nest", neighbour::nest_menu, {}),
        // The in-game chat editor, heard and not drawn; play goes on behind it.
        {.name = "chat_editor",
         .is_open = [] { return neighbour::chat_input().is_active(); },
         .keydown = [](Game& g, const menu_draw::KeyPress& p) {
             neighbour::chat_input().handle_keydown(p, g.session.get());
         },
         .global_keys = GlobalKeys::WITHHELD,
         .pad_fire = T::EVERYTHING,
         .swallows_wheel = true,
         .rests_play = false},
        // The inventory browser, heard and not drawn; it is out of play (`cycletype` 22), where the play
        // steps do not run, so it rests nothing itself. Escape closes it.
        {.name = "inventory",
         .is_open = [] { return gs->cycletype == CYCLE_INVENTORY; },
         .keydown = [](Game&, const menu_draw::KeyPress& p) {
             if (p.key == SDLK_ESCAPE)
                 neighbour::menu_inventory().close_inventory_menu(config::SOUND_PATH);
             else
                 neighbour::menu_inventory().handle_keydown(p.key, (p.mod & KMOD_SHIFT) != 0, config::SOUND_PATH);
         },
         .pad_fire = T::EVERYTHING,
         .swallows_wheel = true,
         .rests_play = false},
    };
}
