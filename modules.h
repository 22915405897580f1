#pragma once
// The program's modules as the registry sees them: the program's own tables that extension modules
// use, and the extension libraries the program binds.
#include <string>

#include "registry.h"

namespace modules {

// Bound when the program starts; without any of them it does not start.
inline constexpr const char* REQUIRED_EXTENSIONS[] = {"sound", "weapons", "player", "radar", "hordevox", "crowdvox"};
// Bound on first use (the first game start or the first frame of the game loop; the first connection).
inline constexpr const char* LAZY_EXTENSIONS[] = {"stamina", "websocket"};

// Registers the tables of the program's own modules: those that extension modules use, and those the
// game object calls through the registry; and connects what lower modules ask of those above them (the
// speech-mode switch saves the settings file, /draw equips through the weapons).
void register_program_tables(registry::Store& store);

// Loads every required extension library from `internal_folder` into `store` and lets it load the
// lazy ones on first use. Throws registry::TableError naming the library that is missing or stale.
void bind_extensions(registry::Store& store, const std::string& internal_folder);

}  // namespace modules
