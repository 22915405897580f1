#include "systems/gamepad.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "systems/keyconfig.h"
#include "utils/console.h"
#include "utils/math.h"

namespace gamepad {
namespace {

// This build always has SDL's GameController interface.
constexpr bool AVAILABLE = true;

// Raw trigger values (0..32767) at which a trigger becomes pressed and released again; the gap
// keeps a trigger resting near one threshold from chattering.
constexpr int TRIGGER_ON = 20000;
constexpr int TRIGGER_OFF = 12000;
// Stick deflections below this fraction of full travel read as centred (worn sticks drift).
constexpr double AXIS_DEADZONE = 0.15;
constexpr double AXIS_FULL = 32767.0;
constexpr double MOTOR_FULL = 65535.0;

std::map<SDL_JoystickID, SDL_GameController*> controllers;
std::set<int> held;
bool trig_on[2] = {false, false};  // left, right
std::map<int, double> axes;

bool is_stick_axis(int axis) {
    return axis == SDL_CONTROLLER_AXIS_LEFTX || axis == SDL_CONTROLLER_AXIS_LEFTY ||
           axis == SDL_CONTROLLER_AXIS_RIGHTX || axis == SDL_CONTROLLER_AXIS_RIGHTY;
}

double dead_zoned(int raw) {
    const double x = std::clamp(raw / AXIS_FULL, -1.0, 1.0);
    const double mag = std::fabs(x);
    if (mag < AXIS_DEADZONE) return 0.0;
    return std::copysign((mag - AXIS_DEADZONE) / (1.0 - AXIS_DEADZONE), x);
}

void open_controller(int index) {
    SDL_GameController* c = SDL_GameControllerOpen(index);
    if (!c) {
        console::linef("[gamepad] could not open controller %d: %s", index, SDL_GetError());
        return;
    }
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
    if (controllers.contains(id)) {
        SDL_GameControllerClose(c);  // opened at start and again by its device-added event: keep one
        return;
    }
    controllers[id] = c;
    const char* name = SDL_GameControllerName(c);
    console::linef("[gamepad] connected: %s", name ? name : "unknown");
}

void clear_motion() {
    trig_on[0] = trig_on[1] = false;
    axes.clear();
}

bool trigger_motion(int which, int value) {
    const int button = which == 0 ? keyconfig::PAD_TRIGGER_LEFT : keyconfig::PAD_TRIGGER_RIGHT;
    if (!trig_on[which] && value >= TRIGGER_ON) {
        trig_on[which] = true;
        held.insert(button);
        return true;
    }
    if (trig_on[which] && value <= TRIGGER_OFF) {
        trig_on[which] = false;
        held.erase(button);
        return true;
    }
    return false;
}

}  // namespace

bool available() { return AVAILABLE; }

void init() {
    if (!AVAILABLE) {
        console::line("[gamepad] controller API unavailable in this build");
        return;
    }
    // Each screen calls this as it opens, so the controller layer is brought up once only: the media
    // layer counts each bring-up in a byte that wraps at 256, and the bring-up after the wrap starts
    // its event loop afresh, losing the typed text of the keys already queued.
    if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER) && SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
        console::linef("[gamepad] init failed: %s", SDL_GetError());
        return;
    }
    const int n = SDL_NumJoysticks();
    if (n < 0) {
        console::linef("[gamepad] init failed: %s", SDL_GetError());
    } else if (n == 0) {
        console::line("[gamepad] no controllers detected");
    } else {
        int usable = 0;
        for (int i = 0; i < n; ++i) {
            if (SDL_IsGameController(i)) {
                ++usable;  // usable once recognised, even if opening then fails
                open_controller(i);
            } else {
                const char* name = SDL_JoystickNameForIndex(i);
                console::linef("[gamepad] device %d (%s) is not a recognized game controller (no SDL mapping) "
                               "\xE2\x80\x94 buttons won't bind",
                               i, name ? name : "unknown");
            }
        }
        console::linef("[gamepad] %d of %d device(s) usable as game controllers", usable, n);
    }
}

std::set<int> pressed() { return held; }

bool handle_event(const SDL_Event& e) {
    if (!AVAILABLE) return false;
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED:
            open_controller(e.cdevice.which);
            return false;
        case SDL_CONTROLLERDEVICEREMOVED: {
            if (auto it = controllers.find(e.cdevice.which); it != controllers.end()) {
                SDL_GameControllerClose(it->second);
                controllers.erase(it);
                console::line("[gamepad] disconnected");
            }
            clear_motion();
            if (held.empty()) return false;
            held.clear();  // for every controller: what the unplugged one held is released
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN:
            held.insert(e.cbutton.button);
            return true;
        case SDL_CONTROLLERBUTTONUP:
            held.erase(e.cbutton.button);
            return true;
        case SDL_CONTROLLERAXISMOTION: {
            const int axis = e.caxis.axis;
            if (axis == SDL_CONTROLLER_AXIS_TRIGGERLEFT) return trigger_motion(0, e.caxis.value);
            if (axis == SDL_CONTROLLER_AXIS_TRIGGERRIGHT) return trigger_motion(1, e.caxis.value);
            if (is_stick_axis(axis)) axes[axis] = dead_zoned(e.caxis.value);
            return false;
        }
        default:
            return false;
    }
}

double axis_value(std::optional<int> axis) {
    if (!axis) return 0.0;
    auto it = axes.find(*axis);
    return it == axes.end() ? 0.0 : it->second;
}

bool rumble(double low, double high, double ms) {
    if (!AVAILABLE || controllers.empty()) return false;
    const auto motor = [](double v) {
        return static_cast<Uint16>(math::round_half_even(std::clamp(v, 0.0, 1.0) * MOTOR_FULL));
    };
    // NaN is not at least 0: it becomes 0 like a negative duration.
    const double whole = std::isnan(ms) ? 0.0 : std::clamp(math::whole_part(ms), 0.0, 4294967295.0);
    const Uint16 lo = motor(std::isnan(low) ? 0.0 : low);
    const Uint16 hi = motor(std::isnan(high) ? 0.0 : high);
    bool any = false;
    for (const auto& [id, c] : controllers)
        if (SDL_GameControllerRumble(c, lo, hi, static_cast<Uint32>(whole)) == 0) any = true;
    return any;
}

void stop_rumble() {
    for (const auto& [id, c] : controllers) SDL_GameControllerRumble(c, 0, 0, 0);
}

bool reset() {
    const bool had = !held.empty();
    held.clear();
    clear_motion();
    return had;
}

namespace detail {
void close_all() {
    for (const auto& [id, c] : controllers) SDL_GameControllerClose(c);
    controllers.clear();
    held.clear();
    clear_motion();
}
}  // namespace detail

const Api& api() {
    static const Api table{.handle_event = handle_event,
                           .reset = reset,
                           .stop_rumble = stop_rumble,
                           .axis_value = axis_value,
                           .pressed = pressed,
                           .init = init};
    return table;
}

}  // namespace gamepad
