// The game object's input routing: events to the windows and the action dispatcher, the pointer
// capture, the chat entry, the controller's chords and its simulated keys.
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <utility>

#include "combat/weapons/weapons.h"
#include "config.h"
#include "game.h"
#include "game_local.h"
#include "game_state.h"
#include "inventory/inventory.h"
#include "systems/ambient.h"
#include "systems/blackbox.h"
#include "systems/commands.h"
#include "systems/gamepad.h"
#include "systems/keyconfig.h"
#include "systems/sound/sound.h"
#include "systems/speech.h"
#include "systems/tracker.h"
#include "systems/voice.h"
#include "systems/voiceprompt.h"
#include "ui/chat_input.h"
#include "ui/chat_tk.h"
#include "ui/chat_win32.h"
#include "ui/controls_menu.h"
#include "ui/game_menu.h"
#include "ui/menu_inventory.h"
#include "utils/console.h"

namespace {

// The actions that still act on key repeat: stepping through the message and chat histories.
const std::set<std::string, std::less<>> REVIEW_IDS = {"msg_prev", "msg_next", "msg_first",
                                                       "msg_last", "chat_prev", "chat_next"};

// The controller's d-pad becomes the arrow keys while a menu or entry takes the controller.
SDL_Keycode dpad_arrow(int button) {
    switch (button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP: return SDLK_UP;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: return SDLK_DOWN;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: return SDLK_LEFT;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: return SDLK_RIGHT;
        default: return SDLK_UNKNOWN;
    }
}
constexpr int DPAD_BUTTONS[] = {SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN,
                                SDL_CONTROLLER_BUTTON_DPAD_LEFT, SDL_CONTROLLER_BUTTON_DPAD_RIGHT};

// What a key without a text event types: Enter and Escape type their control characters.
std::string control_text(SDL_Keycode key) {
    if (key == SDLK_RETURN || key == SDLK_KP_ENTER) return "\r";
    if (key == SDLK_ESCAPE) return "\x1b";
    return {};
}

// The first open window of the table that `fits`; a window is asked whether it is open only when it
// fits.
template <class Fits>
const MenuWindow* open_window(const MenuTable& menus, Fits fits) {
    for (const MenuWindow& w : menus)
        if (fits(w) && w.is_open()) return &w;
    return nullptr;
}

std::string trimmed(const std::string& s) {
    constexpr std::string_view WS = " \t\n\r\f\v";
    const auto b = s.find_first_not_of(WS);
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(WS) - b + 1);
}

}  // namespace

// ---- The event loop ------------------------------------------------------------------------------

void Game::process_events() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
            running = false;
            continue;
        }
        const auto takes_every_event = [](const MenuWindow& w) { return bool(w.every_event); };
        if (const MenuWindow* w = open_window(plan->menus, takes_every_event)) {
            w->every_event(e);
            // It takes the releases too: the key that opened it (Enter) is let go here, or play would
            // take its next press for a repeat.
            if (e.type == SDL_KEYUP) {
                keys_down.erase(e.key.keysym.sym);
                key_text.erase(e.key.keysym.scancode);
            }
            continue;
        }
        switch (e.type) {
            case SDL_KEYDOWN: handle_keydown(e); break;
            case SDL_KEYUP: handle_keyup(e); break;
            case SDL_MOUSEMOTION:
                if (mouse_captured) mouse_dx_accumulator += e.motion.xrel;
                break;
            case SDL_MOUSEBUTTONDOWN: handle_mouse_down(e); break;
            case SDL_MOUSEBUTTONUP: handle_mouse_up(e); break;
            case SDL_MOUSEWHEEL: handle_mouse_wheel(e); break;
            case SDL_CONTROLLERBUTTONDOWN:
            case SDL_CONTROLLERBUTTONUP:
            case SDL_CONTROLLERAXISMOTION:
            case SDL_CONTROLLERDEVICEADDED:
            case SDL_CONTROLLERDEVICEREMOVED: handle_pad_event(e); break;
            case SDL_WINDOWEVENT:
                if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) focus_lost();
                else if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED) focus_gained();
                break;
            default: break;  // a text event not paired with a key press is not a key
        }
    }
}

bool Game::in_play() const { return gs->cycletype == CYCLE_PLAY; }

// ---- Keys ----------------------------------------------------------------------------------------

void Game::handle_keydown(const SDL_Event& e) {
    const SDL_Keycode key = e.key.keysym.sym;
    const SDL_Scancode scancode = e.key.keysym.scancode;
    const bool physical = scancode != SDL_SCANCODE_UNKNOWN;

    // The typed character, handed to the windows with the press: a physical key's text event follows
    // its press in the queue; the game's own repeats type what the press typed; posted keys type only
    // Enter and Escape.
    std::string typed;
    if (physical && e.key.repeat) {
        if (auto it = key_text.find(scancode); it != key_text.end()) typed = it->second;
    } else if (physical) {
        typed = menu_draw::take_typed_text();
        if (typed.empty()) typed = control_text(key);
        key_text[scancode] = typed;
    } else {
        typed = control_text(key);
    }

    if (closing()) return;
    bool repeat = false;
    if (physical) {
        repeat = keys_down.contains(key);
        keys_down.insert(key);
    }
    // The modifiers held when the key went down, carried by the event: read from SDL's state now, a
    // Shift let go while the game stalled would already be gone. The simulated Shift is part of SDL's
    // state, so the events made while it is on carry it (posted keys take it when posted).
    const int mods = e.key.keysym.mod;
    const menu_draw::KeyPress press{key, std::move(typed), static_cast<Uint16>(mods)};
    // The windows that take the global keys are offered the key first; then the global keys act,
    // unless an open window withholds them; then the first open window takes the key.
    const MenuTable& menus = plan->menus;
    const auto takes_keys = [](const MenuWindow& w) { return bool(w.keydown); };
    const auto takes_global_keys = [&](const MenuWindow& w) {
        return takes_keys(w) && w.global_keys == GlobalKeys::TAKEN;
    };
    if (const MenuWindow* w = open_window(menus, takes_global_keys)) {
        w->keydown(*this, press);
        return;
    }
    if (!open_window(menus, [](const MenuWindow& w) { return w.global_keys == GlobalKeys::WITHHELD; })) {
        if (auto a = neighbour::keyconfig().resolve(key, mods); a && keyconfig::GLOBAL_IDS.contains(std::string(*a))) {
            if (!repeat) dispatch_action(std::string(*a));
            return;
        }
    }
    if (const MenuWindow* w = open_window(menus, takes_keys)) {
        w->keydown(*this, press);
        return;
    }
    if (key == SDLK_ESCAPE) {
        if (in_play()) {
            release_mouse();
            neighbour::game_menu().open_menu();
        }
        return;
    }
    if (!in_play()) return;
    const auto resolved = neighbour::keyconfig().resolve(key, mods);
    const std::string action = resolved ? std::string(*resolved) : std::string();
    if (quick_voice_takes(action)) return;
    if (action == "chat_open") {
        // The entry opens on this key's release: opened now, it would take the focus and swallow
        // the release, leaving the key held and its next press filtered as a repeat.
        chat_open_pending = true;
        chat_open_key = key;
        return;
    }
    if (action.empty()) return;
    if (repeat && !REVIEW_IDS.contains(action)) return;
    dispatch_action(action);
}

void Game::handle_keyup(const SDL_Event& e) {
    const SDL_Keycode key = e.key.keysym.sym;
    keys_down.erase(key);
    key_text.erase(e.key.keysym.scancode);
    if (chat_open_pending && key == chat_open_key) {
        chat_open_pending = false;
        open_chat_entry();
        return;
    }
    for (std::string_view a : neighbour::keyconfig().release_actions(key)) release_action(std::string(a));
}

// ---- The mouse -----------------------------------------------------------------------------------

void Game::handle_mouse_down(const SDL_Event& e) {
    if (closing() || window_open_taking(&MenuWindow::mouse, WindowTakes::EVERYTHING)) return;
    const int button = e.button.button;
    const int mods = SDL_GetModState();
    if (window_open_taking(&MenuWindow::mouse, WindowTakes::FIRE)) {
        if (neighbour::keyconfig().resolve_mouse(button, mods) == std::optional<std::string_view>("fire")) route_menu_fire();
        return;
    }
    if (!mouse_captured) {
        capture_mouse();  // the first click only captures the pointer
        return;
    }
    auto resolved = neighbour::keyconfig().resolve_mouse(button, mods);
    if (resolved == std::optional<std::string_view>("bayonet") && !weapons::can_bayonet())
        resolved = neighbour::keyconfig().resolve_mouse(button, 0);  // Shift + left button then fires
    else if (!resolved && (mods & (KMOD_SHIFT | KMOD_CTRL | KMOD_ALT)))
        resolved = neighbour::keyconfig().resolve_mouse(button, 0);
    const std::string action = resolved ? std::string(*resolved) : std::string();
    if (in_play() && neighbour::voiceprompt().is_armed()) {
        neighbour::voiceprompt().fire(action, session.get());
        return;
    }
    if (action == "fire") {
        begin_hold(action);
        fire_held = true;
        weapons::handle_fire(session.get(), true);
    } else if (action == "bayonet") {
        begin_hold(action);
        bayonet_held = true;
        weapons::handle_bayonet(session.get());
    } else if (action == "move_forward") {
        begin_hold(action);
        begin_forward();
    } else if (!action.empty()) {
        dispatch_action(action);
    }
}

void Game::handle_mouse_up(const SDL_Event& e) {
    for (std::string_view a : neighbour::keyconfig().mouse_release_actions(e.button.button)) release_action(std::string(a));
}

void Game::handle_mouse_wheel(const SDL_Event& e) {
    int y = e.wheel.y;
    if (e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
    if (closing() || y == 0) return;
    const auto resolved = neighbour::keyconfig().resolve_mouse(y > 0 ? keyconfig::MWHEEL_UP : keyconfig::MWHEEL_DOWN,
                                                   SDL_GetModState());
    if (!resolved) return;
    const std::string action(*resolved);
    if (keyconfig::GLOBAL_IDS.contains(action)) {
        dispatch_action(action);
        return;
    }
    if (open_window(plan->menus, [](const MenuWindow& w) { return w.swallows_wheel; })) return;
    if (!in_play() || keyconfig::HOLD_IDS.contains(action)) return;  // the wheel has no release
    dispatch_action(action);
}

// ---- Pointer capture -----------------------------------------------------------------------------

void Game::capture_mouse() {
    SDL_SetWindowGrab(window, SDL_TRUE);
    SDL_SetRelativeMouseMode(SDL_TRUE);  // hides the pointer; SDL reports relative motion
    mouse_captured = true;
}

void Game::release_mouse() {
    SDL_SetRelativeMouseMode(SDL_FALSE);
    SDL_SetWindowGrab(window, SDL_FALSE);
    mouse_captured = false;
    gs->panic = false;
}

// ---- Focus ---------------------------------------------------------------------------------------

void Game::focus_lost() {
    neighbour::blackbox().bc("FOCUS lost (alt-tab / minimize)");
    neighbour::blackbox().snapshot("focus-lost");
    // The microphone never stays on while the player is elsewhere: push-to-talk is released with
    // its cue before the held actions are forgotten, and the simulated Shift is cleared.
    if (held_actions.contains("voice_talk")) release_action("voice_talk");
    neighbour::game_services().hold_shift(false);
    release_mouse();
    GameState& s = *gs;
    s.panic = false;
    // Every held movement input is let go, so the player never walks on alone; the walk lock stays.
    s.goingforward = s.backingup = s.stepleft = s.stepright = 0;
    forward_held = false;
    s.turningleft = s.turningright = 0;
    s.stick_fwd = s.stick_back = s.stick_left = s.stick_right = 0;
    s.turn_stick = 0.0;
    keys_down.clear();
    key_text.clear();
    held_actions.clear();
    fire_held = false;
    bayonet_held = false;
    neighbour::gamepad().reset();
    neighbour::gamepad().stop_rumble();
    // A chord member held back when focus went must not act as if tapped at the next tick.
    pad_pending.clear();
    apply_pad_actions({});
    if (s.mutewhennofocus) {
        neighbour::ambient().stop_all_ambient();
        if (sound_manager)
            for (sound::ChannelId id : sound_manager->channel_ids()) sound_manager->stop(id);
        s.focus_muted = true;
    }
}

void Game::focus_gained() {
    neighbour::blackbox().bc("FOCUS gained");
    gs->focus_muted = false;
    if (in_play()) capture_mouse();
}

// ---- The chat entry ------------------------------------------------------------------------------

void Game::halt_movement() {
    GameState& s = *gs;
    s.goingforward = s.backingup = s.stepleft = s.stepright = s.turningleft = s.turningright = 0;
    s.stick_fwd = s.stick_back = s.stick_left = s.stick_right = 0;
    s.turn_stick = 0.0;
    s.panic = false;
    mouse_dx_accumulator = 0.0;
    forward_held = false;
    held_actions.clear();
    fire_held = false;
    bayonet_held = false;
}

void Game::open_chat_entry() {
    // Push-to-talk ends with its cue before the entry takes the keyboard.
    if (held_actions.contains("voice_talk")) release_action("voice_talk");
    halt_movement();
    const bool was_captured = mouse_captured;
    if (was_captured) release_mouse();
    neighbour::chat_input().cue("ChatOpen");

    const auto pump = [this] { pump_while_paused(); };
    const auto failure = [](const std::exception_ptr& p) -> std::string {
        try {
            std::rethrow_exception(p);
        } catch (const std::exception& e) {
            return e.what();
        } catch (...) {
            return "unknown error";
        }
    };
    std::optional<std::string> line;
    try {
        line = neighbour::chat_win32().prompt_chat(pump);
    } catch (...) {
        const std::string e_win32 = failure(std::current_exception());
        try {
            line = neighbour::chat_tk().prompt_chat(pump);
        } catch (...) {
            const std::string e_tk = failure(std::current_exception());
            console::linef("[Chat] native entries unavailable (win32: %s; tk: %s); using the in-game editor.",
                           e_win32.c_str(), e_tk.c_str());
            if (was_captured && in_play()) capture_mouse();
            neighbour::chat_input().open_chat();
            return;
        }
    }
    if (line) {
        const std::string text = trimmed(*line);
        if (!text.empty() && !neighbour::commands().handle_local_command(text, session.get()))
            neighbour::chat_input().send_line(text, session.get());
    }
    if (was_captured && in_play()) capture_mouse();
}

// ---- The controller ------------------------------------------------------------------------------

bool Game::menu_capturing_pad() {
    return open_window(plan->menus, [](const MenuWindow&) { return true; }) != nullptr;
}

bool Game::window_open_taking(WindowTakes MenuWindow::*what, WindowTakes takes) const {
    return open_window(plan->menus, [&](const MenuWindow& w) { return w.*what == takes; }) != nullptr;
}

void Game::handle_pad_event(const SDL_Event& e) {
    if (e.type == SDL_CONTROLLERBUTTONDOWN && menu_capturing_pad()) {
        if (const SDL_Keycode arrow = dpad_arrow(e.cbutton.button); arrow != SDLK_UNKNOWN)
            neighbour::game_services().press_key(arrow);
    }
    if (neighbour::gamepad().handle_event(e)) apply_pad_actions(resolve_pad_active(neighbour::gamepad().pressed()));
}

std::set<std::string> Game::resolve_pad_active(const std::set<int>& held_in) {
    std::set<int> held = held_in;
    if (menu_capturing_pad())
        for (int b : DPAD_BUTTONS) held.erase(b);
    const Millis now = neighbour::now();
    const std::set<int> chord_buttons = neighbour::keyconfig().pad_chord_buttons();
    std::set<int> hold_back;
    for (int b : held) {
        if (!chord_buttons.contains(b)) continue;
        if (neighbour::keyconfig().pad_chord_satisfied(b, held)) {
            pad_pending[b] = PAD_CHORD_SPENT;  // the chord takes it
            continue;
        }
        auto it = pad_pending.find(b);
        if (it == pad_pending.end()) {
            pad_pending[b] = now + PAD_CHORD_GRACE_MS;
            hold_back.insert(b);
        } else if (it->second == PAD_CHORD_SPENT) {
            hold_back.insert(b);  // its chord was let go first: it does nothing until released
        } else if (it->second == 0) {
            // promoted: its single action is active while held
        } else if (now < it->second) {
            hold_back.insert(b);
        } else {
            bool has_hold = false;
            for (std::string_view a : neighbour::keyconfig().pad_active_actions({b}, {}))
                if (keyconfig::HOLD_IDS.contains(std::string(a))) has_hold = true;
            if (has_hold) it->second = 0;
            else hold_back.insert(b);  // it acts on release
        }
    }
    // A chord member released before its chord completed does its single action now: a quick tap.
    for (auto it = pad_pending.begin(); it != pad_pending.end();) {
        if (held.contains(it->first)) {
            ++it;
            continue;
        }
        const int b = it->first;
        const bool acted = it->second == 0 || it->second == PAD_CHORD_SPENT;
        it = pad_pending.erase(it);
        if (acted) continue;
        for (std::string_view a : neighbour::keyconfig().pad_active_actions({b}, {})) {
            const std::string action(a);
            fire_pad_action(action);
            if (keyconfig::HOLD_IDS.contains(action)) release_action(action);
        }
    }
    std::set<std::string> active;
    for (std::string_view a : neighbour::keyconfig().pad_active_actions(held, hold_back)) active.emplace(a);
    return active;
}

void Game::apply_pad_actions(const std::set<std::string>& actions) {
    // Releases first, so a chord taking over a button ends the single action it replaces.
    for (const std::string& a : pad_active)
        if (!actions.contains(a) && keyconfig::HOLD_IDS.contains(a)) release_action(a);
    const std::set<std::string> before = pad_active;
    for (const std::string& a : actions)
        if (!before.contains(a)) fire_pad_action(a);
    pad_active = actions;
}

bool Game::quick_voice_takes(const std::string& action) {
    if (action == "quick_voice") {
        neighbour::voiceprompt().toggle(session.get());
        return true;
    }
    if (neighbour::voiceprompt().is_armed()) {
        neighbour::voiceprompt().fire(action, session.get());
        return true;
    }
    // A step backward or sideways takes the walking back from the tracker's auto-walk.
    if (action == "move_back" || action == "step_left" || action == "step_right") neighbour::tracker().cancel_auto_walk();
    return false;
}

void Game::fire_pad_action(const std::string& action) {
    if (action.empty() || closing()) return;
    if (keyconfig::GLOBAL_IDS.contains(action) || keyconfig::SIM_IDS.contains(action)) {
        dispatch_action(action);
        return;
    }
    if (window_open_taking(&MenuWindow::pad_fire, WindowTakes::FIRE)) {
        if (action == "fire") route_menu_fire();
        return;
    }
    if (!in_play() || window_open_taking(&MenuWindow::pad_fire, WindowTakes::EVERYTHING)) return;
    if (quick_voice_takes(action)) return;
    dispatch_action(action);
}

bool Game::route_menu_fire() {
    // The first open window that has a Fire of its own takes it.
    const MenuWindow* w = open_window(plan->menus, [](const MenuWindow& w) { return bool(w.fire); });
    if (w) w->fire();
    return w != nullptr;
}

std::pair<int, int> Game::stick_axes(int axis) {
    if (axis == SDL_CONTROLLER_AXIS_RIGHTX || axis == SDL_CONTROLLER_AXIS_RIGHTY)
        return {SDL_CONTROLLER_AXIS_RIGHTX, SDL_CONTROLLER_AXIS_RIGHTY};
    return {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY};
}
