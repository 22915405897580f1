#include "ui/launch_input.h"

#include <array>
#include <utility>

#include "systems/gamepad.h"

namespace launch_input {

namespace {

// GameController button numbers and their intents.
constexpr std::array<std::pair<int, Intent>, 8> BUTTONS{{
    {SDL_CONTROLLER_BUTTON_DPAD_UP, Intent::up},
    {SDL_CONTROLLER_BUTTON_DPAD_DOWN, Intent::down},
    {SDL_CONTROLLER_BUTTON_DPAD_LEFT, Intent::left},
    {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, Intent::right},
    {SDL_CONTROLLER_BUTTON_A, Intent::select},
    {SDL_CONTROLLER_BUTTON_START, Intent::select},
    {SDL_CONTROLLER_BUTTON_B, Intent::back},
    {SDL_CONTROLLER_BUTTON_BACK, Intent::reader},
}};
static_assert(SDL_CONTROLLER_BUTTON_DPAD_UP == 11 && SDL_CONTROLLER_BUTTON_START == 6 &&
              SDL_CONTROLLER_BUTTON_BACK == 4);

// -1 after an upward push, 1 after a downward one, 0 once the stick came back near the centre.
int stick_dir = 0;

}  // namespace

void init() {
    stick_dir = 0;
    try {
        gamepad::init();
    } catch (...) {
        // The screens work by keyboard alone; the controller service prints its own lines.
    }
}

std::optional<Intent> nav_intent(const SDL_Event& event) {
    switch (event.type) {
        case SDL_CONTROLLERBUTTONDOWN:
            for (const auto& [button, intent] : BUTTONS)
                if (button == event.cbutton.button) return intent;
            return std::nullopt;
        case SDL_CONTROLLERAXISMOTION: {
            if (event.caxis.axis != SDL_CONTROLLER_AXIS_LEFTY) return std::nullopt;
            const int v = event.caxis.value;
            if (v < -STICK_ON) {
                const bool fire = stick_dir != -1;
                stick_dir = -1;
                return fire ? std::optional(Intent::up) : std::nullopt;
            }
            if (v > STICK_ON) {
                const bool fire = stick_dir != 1;
                stick_dir = 1;
                return fire ? std::optional(Intent::down) : std::nullopt;
            }
            if (v > -STICK_OFF && v < STICK_OFF) stick_dir = 0;
            return std::nullopt;
        }
        case SDL_CONTROLLERDEVICEADDED:
        case SDL_CONTROLLERDEVICEREMOVED:
            try {
                gamepad::handle_event(event);
            } catch (...) {
                // A controller that cannot be opened leaves the others working; the service said why.
            }
            return std::nullopt;
        default: return std::nullopt;
    }
}

}  // namespace launch_input
