#pragma once
// Weapon records as the game start reads them from the server's definitions, for tests that give a
// record the maps (modes, sounds, bayonet) the server sends, written as the server writes them.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "combat/weapons/weapons.h"
#include "network/message.h"
#include "network/weapon_definitions.h"

namespace tbtest {

// The server's definition list `defs` (JSON text) read as the game start reads it, then applied to
// the weapon table as the game start applies it.
inline void apply_server_definitions(const std::string& defs) {
    const auto message = network::Message::from(R"({"weapons":)" + defs + "}");
    if (auto table = network::read_weapon_definitions(message["weapons"]))
        weapons::apply_server_definitions(std::move(*table));
}

// The record of a server's definition of the members `members` (JSON members, without the name).
inline weapons::WeaponDefinition server_definition(const std::string& members) {
    const auto message = network::Message::from(R"({"weapons":[{"name":"T",)" + members + "}]}");
    auto table = network::read_weapon_definitions(message["weapons"]);
    if (!table || !table->contains("T")) throw std::invalid_argument("not a weapon definition: " + members);
    return table->at("T");
}

inline std::vector<weapons::ModeVariant> server_modes(const std::string& json) {
    return server_definition(R"("modes":)" + json).modes;
}
inline weapons::SoundEntries server_sounds(const std::string& json) {
    return server_definition(R"("sounds":)" + json).sounds;
}
inline std::optional<weapons::Bayonet> server_bayonet(const std::string& json) {
    return server_definition(R"("bayonet":)" + json).bayonet;
}

}  // namespace tbtest
