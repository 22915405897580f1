#pragma once
// The rumble policy on top of the controller unit: the player's master switch and intensity
// (`rumble_enabled`, `rumble_intensity`) scale every effect, and each named effect belongs to a
// category ("weapons", "movement", "feedback") that the field "rumble_<category>" switches off.
// Both motors are scaled alike, so an effect keeps its feel at any intensity. No state of its own.
#include <cstdint>

namespace haptics {

// The master scale 0..1: 0 while rumble is off, else the intensity percentage (held within 0..100).
double master_scale();
// A rumble scaled by the master intensity; nothing when rumble is off.
void rumble(double low, double high, double ms);
// One shot or swing with the weapon's own feel, in the category "weapons".
void weapon_fire(double low, double high, double ms);
// A sprinting footfall, in the category "movement".
void footstep_sprint();
// Damage, low health, pickups, in the category "feedback".
void feedback(double low, double high, double ms);
// Ends any rumble in progress.
void stop();

// A sprinting footfall's feel: low motor, high motor, duration in ms.
inline constexpr double SPRINT_LOW = 0.18;
inline constexpr double SPRINT_HIGH = 0.1;
inline constexpr double SPRINT_MS = 45;

// The table extension modules bind (the weapons and the player's movement rumble).
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&haptics::rumble) rumble;
    decltype(&haptics::weapon_fire) weapon_fire;
    decltype(&haptics::footstep_sprint) footstep_sprint;
    decltype(&haptics::feedback) feedback;
    decltype(&haptics::stop) stop;
};
const Api& api();

}  // namespace haptics
