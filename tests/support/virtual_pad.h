#pragma once
// A virtual game controller attached to SDL (SDL_JoystickAttachVirtualEx): every GameController
// button and axis in SDL's order, so that SDL maps it as a game controller, with its rumble
// requests recorded. Setting a button or an axis takes effect at SDL's next event pump, which then
// reports the controller events as a real device would.
#include <SDL.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace tbtest {

class VirtualPad {
public:
    struct Rumble {
        Uint16 low;
        Uint16 high;
        bool operator==(const Rumble&) const = default;
    };

    explicit VirtualPad(const char* name = "Virtual Test Pad", bool can_rumble = true) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
        desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
        desc.name = name;
        desc.userdata = this;
        if (can_rumble) desc.Rumble = &VirtualPad::on_rumble;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index < 0) throw std::runtime_error(std::string("virtual controller: ") + SDL_GetError());
        id_ = SDL_JoystickGetDeviceInstanceID(index);
        joystick_ = SDL_JoystickOpen(index);
        if (!joystick_) throw std::runtime_error(std::string("virtual controller open: ") + SDL_GetError());
    }
    ~VirtualPad() { detach(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    SDL_JoystickID id() const { return id_; }
    void button(int b, bool down) { SDL_JoystickSetVirtualButton(joystick_, b, down ? SDL_PRESSED : SDL_RELEASED); }
    void axis(int a, Sint16 value) { SDL_JoystickSetVirtualAxis(joystick_, a, value); }
    // Unplugs the device; SDL then reports it removed.
    void detach() {
        if (!joystick_) return;
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); ++i)
            if (SDL_JoystickGetDeviceInstanceID(i) == id_) SDL_JoystickDetachVirtual(i);
    }

    std::vector<Rumble> rumbles;  // every request the device received, in order

private:
    static int SDLCALL on_rumble(void* self, Uint16 low, Uint16 high) {
        static_cast<VirtualPad*>(self)->rumbles.push_back({low, high});
        return 0;
    }
    SDL_JoystickID id_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

}  // namespace tbtest
