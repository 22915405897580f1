#pragma once
// Game controllers through SDL's GameController interface: opening them (also when plugged in while
// the program runs), the set of held buttons shared by every controller, the analog triggers as the
// pseudo buttons PAD_TRIGGER_LEFT (1000) and PAD_TRIGGER_RIGHT (1001), the dead-zoned stick axes, and
// rumble. It knows nothing of what a button does: the bindings and the event routing decide that.
//
// Everything degrades to nothing: without the interface, without a controller or with one that
// cannot rumble, every operation is a silent no-op. Main thread only.
#include <cstdint>
#include <SDL.h>

#include <optional>
#include <set>

namespace gamepad {

// Whether the controller interface is available in this build.
bool available();
// Brings up the controller interface and opens every connected controller; never fails.
void init();
// A copy of the held buttons (SDL_GameControllerButton values and the trigger pseudo buttons).
std::set<int> pressed();
// Takes one media-layer event (device added and removed, button down and up, axis motion); true
// when the held-button set changed, so that the caller re-resolves the active controller actions.
bool handle_event(const SDL_Event& event);
// The axis' dead-zoned deflection -1..1 (SDL_GameControllerAxis); 0 for none or an axis not yet moved.
double axis_value(std::optional<int> axis);
// Rumbles every open controller: motor strengths 0..1 (held within), duration in ms (whole, at
// least 0); true when at least one controller accepted. A new rumble replaces the one in progress.
bool rumble(double low, double high, double ms);
// Stops rumble on every open controller.
void stop_rumble();
// Forgets held buttons, trigger states and stick deflections, keeping the controllers open; true
// when buttons were held.
bool reset();

// The controller as the game object's routing and primary tick use it: the program registers this table and
// the game object calls through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&gamepad::handle_event) handle_event;
    decltype(&gamepad::reset) reset;
    decltype(&gamepad::stop_rumble) stop_rumble;
    decltype(&gamepad::axis_value) axis_value;
    decltype(&gamepad::pressed) pressed;
    decltype(&gamepad::init) init;
};
const Api& api();

namespace detail {
// Closes and forgets every controller and clears all state: for tests, before the media layer quits.
void close_all();
}  // namespace detail

}  // namespace gamepad
