#pragma once
// What the handlers of the character, event and social messages share: the localised server texts,
// the pickup sounds of items, the check on names the server puts into sound paths, and the reads of
// server numbers that the handlers hold within bounds. Inside the network module only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "network/message.h"

namespace network {
class Session;
}

namespace network::detail {

// The longest delay or stun the server may ask for; a longer one is held at this.
inline constexpr double MAX_SERVER_DELAY_S = 60.0;

// The localised text of a server message: a single text {"key", "tmpl", "args", "text"} or a
// sequence of texts under "parts". A template that is malformed or names a missing argument, or
// anything else that goes wrong, gives the server's own "text" ("" when it has none). Never fails.
std::string loc_server(const Message& m);

// (folder, file stem) of the pickup sound of an item under the sound pack; none when it has no sound.
std::optional<std::pair<std::string, std::string>> item_sound_for(std::string name);

// True for a name that is not empty and made of letters and digits alone, of any script (UTF-8).
// Only such names are put into a sound's path.
bool plain_name(std::string_view name);

// A number of milliseconds from the server held within 0 .. MAX_SERVER_DELAY_S; a value that is not
// a finite number throws BadMessage.
std::int64_t bounded_delay_ms(const Value& v, double fallback_ms);

// Queues a killed zombie's fall sound on the surface under (zx, zy), due after its type's fall delay.
void schedule_fall_sound(Session& s, int ztype, double zx, double zy, double freq = 1.0);

// A whole number of items from the server: BadMessage unless it is finite and whole.
int whole_amount(const Value& v, int fallback);

}  // namespace network::detail
