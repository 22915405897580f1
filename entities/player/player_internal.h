#pragma once
// What the units of the player module share.
#include <string_view>

namespace player::detail {

// degrees * 3.14 / 180, in that order.
double radians(double degrees);
bool ends_with(std::string_view s, std::string_view tail);
// A tile sound names one file or folder inside its folder of the sound pack: not empty, no separator,
// not "." or "..". A map naming anything else plays nothing rather than reach outside the pack.
bool plain_name(std::string_view name);

}  // namespace player::detail
