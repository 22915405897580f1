#pragma once
// The client's local slash commands: a chat line beginning with "/" that the client carries out itself
// (settings, reloads, menus, drawing a weapon, tracking), the catalogue the slash-command menu shows,
// and the runner that menu uses. Every other line goes to the server as chat. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class GameSession;

namespace commands {

struct SlashCommand {
    std::string_view token;    // what is typed, English, never localised
    std::string_view key;      // the summary's localisation key
    std::string_view summary;  // the English summary
    bool needs_argument;
};

// The catalogue, in its fixed order (the menu sorts it).
extern const std::vector<SlashCommand> SLASH_COMMANDS;

struct LocalizedSlashCommand {
    std::string token;
    std::string summary;  // in the active language
    bool needs_argument;
};
// The catalogue with its summaries in the active language, built afresh on every call.
std::vector<LocalizedSlashCommand> localized_slash_commands();

// Runs a typed slash command and returns true, or false when the line is not one (it is then sent as chat).
// `session` is the game's connection, none offline.
bool handle_local_command(const std::string& text, GameSession* session);
// The same without the game object: a command that needs the game's session runs as in offline play.
bool handle_local_command_without_game(const std::string& text);

// Runs a command chosen in the slash-command menu: the client's own, else (with a session) the token is
// sent to the server as a chat line; offline nothing happens.
void run_slash_command(const std::string& name, GameSession* session);

// How /draw draws the item it found: the weapons module's `equip_weapon` (which speaks for itself). The
// weapons are above the commands, so the program connects it at start (`modules::register_program_tables`);
// until then /draw draws nothing.
void connect_weapons(bool (*equip_weapon)(int slot));

// The local commands the game object's chat entry hands a typed line: the program registers this table and
// the game object calls through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&commands::handle_local_command) handle_local_command;
};
const Api& api();

namespace detail {
// The first inventory slot (1..items) holding the named item, names trimmed and compared ignoring
// case; 0 when none.
int find_item_slot(std::string_view name);
}  // namespace detail

}  // namespace commands
