#pragma once
// The zone's snapshot ("safezone_menu") read into its record (`SafezoneSnapshot`, game_state.h), the
// one place its fields are read and checked; its handler (character.cpp) queues the record for the
// safe-zone menu.
#include "game_state.h"
#include "network/message.h"

namespace network {

// Reads a snapshot whole. Throws BadMessage, naming the field, when one cannot be read: a number
// field holding no number, a whole number beyond the range of int, a list that is not a list, a record
// that is not a record, a bonus that is not a text. A text field holding anything but a text counts as
// left out.
SafezoneSnapshot read_safezone_snapshot(const Value& message);

}  // namespace network
