/*
 * Passes one key press to the menu callback it belongs to, stopping at the first test that
 * matches.
 */
#include "ui/list_menu.h"

namespace list_menu {

void handle_key(const menu_draw::KeyPress& press, const Keys& keys) {
    const SDL_Keycode k = press.key;
    if (menu_draw::is_fire_key(press)) return keys.fire();
    if (k == SDLK_ESCAPE) return keys.close();
    if (k == SDLK_RETURN || k == SDLK_KP_ENTER) return keys.enter();
    if (k == SDLK_UP || k == SDLK_DOWN)
        return keys.step(menu_draw::wrap_index(keys.cursor, k == SDLK_UP ? -1 : 1, keys.count));
    if (menu_draw::is_first_letter_key(press)) {
        if (keys.count == 0) return;
        const int to = menu_draw::first_letter_index(keys.labels(), keys.cursor, press.unicode);
        // The index comes back unchanged when no other row matches; the menu is then not called
        // and does not repeat its row.
        if (to != keys.cursor) keys.jump(to);
        return;
    }
    if (k == SDLK_LEFT || k == SDLK_RIGHT) keys.switch_view(k == SDLK_LEFT ? -1 : 1);
}

}  // namespace list_menu
