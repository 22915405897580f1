#pragma once
// The rumble policy: the player's rumble settings applied on top of the controllers.
namespace haptics {
// A rumble of both motors (fractions 0..1) for `ms` milliseconds, scaled by the rumble intensity;
// nothing when rumble is off.
void rumble(double low, double high, int ms);
// Ends any rumble in progress.
void stop();
}  // namespace haptics
