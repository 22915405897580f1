#pragma once
// The server's weapon definitions (the game start's "weapons"), read straight from the message into
// the weapon table's records. Main thread only.
#include <optional>

#include "combat/weapons/weapons.h"

namespace network {

class Value;

// The definitions of the list `defs` with the program's field names, in the server's order; a later
// definition of a name replaces the earlier one at its place, and one without a name is left out.
// A field a definition does not give (or gives as false, 0, "", [] or {} where that reads as not
// given) takes its default. A trigger word "burst" followed by anything but a count is left out with
// a console line. All or nothing: a malformed definition, or a `defs` that is true and not a list,
// refuses the whole set with a console line naming it, and none is returned. False or null `defs`
// give an empty table.
std::optional<weapons::WeaponTable> read_weapon_definitions(const Value& defs);

}  // namespace network
