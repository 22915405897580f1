#pragma once
// The in-game chat editor: a one-line editor heard rather than seen, for when no native chat entry
// can open. It moves by character and by word, selects, copies and pastes through the clipboard,
// and speaks what the cursor passes, what is deleted and what is pasted. Enter offers the line to
// the local slash commands first and sends it as chat when none takes it. Nothing is drawn.
// Main thread only.
#include <cstdint>
#include <SDL.h>

#include <cstddef>
#include <string>

#include "ui/menu_draw.h"

class GameSession;

namespace chat_input {

// The longest line, in characters.
inline constexpr std::size_t MAX_LEN = 1024;

// The editor is open; the game then routes key presses here and applies none of its global actions.
bool is_active();
// One key press while open: its key, the text it typed and the keyboard's modifiers.
// `session` is the game's, or nullptr offline.
void handle_keydown(const menu_draw::KeyPress& press, GameSession* session);
// Opens with an empty line, plays the "ChatOpen" cue and speaks "Chat."; nothing when open.
void open_chat();
// Closes and clears the line; `cancelled` plays the "ChatCancel" cue.
void close_chat(bool cancelled = false);
// Plays "Player/<name>.ogg" of the sound folder at full volume, centred; nothing when it is missing
// ("ChatOpen", "ChatSend", "ChatCancel"; the native entries' path uses the first two).
void cue(const std::string& name);

// The line and the cursor, for tests: the line as UTF-8, the cursor in characters.
std::string line();
std::size_t cursor();

// The in-game chat editor, as the game object's routing uses it: the program registers this table and the
// game object calls through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 2;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&chat_input::is_active) is_active;
    decltype(&chat_input::handle_keydown) handle_keydown;
    decltype(&chat_input::open_chat) open_chat;
    decltype(&chat_input::cue) cue;
};
const Api& api();

}  // namespace chat_input
