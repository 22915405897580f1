#pragma once
// The in-game chat editor: a one-line editor heard rather than seen, for when no native chat entry
// can open. It moves by character and by word, selects, copies and pastes through the clipboard,
// and speaks what the cursor passes, what is deleted and what is pasted. Enter offers the line to
// the local slash commands first and sends it as chat when none takes it. Nothing is drawn.
// Main thread only.
//
// Its editing (`LineEditor`) is the Tk entry's too: that window types through it, so a chat line is
// heard the same whichever entry takes it.
#include <cstdint>
#include <SDL.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "ui/menu_draw.h"

class GameSession;

namespace chat_input {

// The longest line, in characters.
inline constexpr std::size_t MAX_LEN = 1024;

// A selection: start < end, in characters.
using Selection = std::pair<std::size_t, std::size_t>;

// One line being typed, and how it is heard: the character or word the cursor reaches, what is
// deleted or pasted, each typed character as the player's echo setting says, the whole line on Up
// and Ctrl+A, and "Cancelled." when the line is given up (Escape, Backspace on an empty line, or
// Enter on a blank one).
class LineEditor {
public:
    enum class Outcome { EDITING, SUBMITTED, CANCELLED };

    // A fresh line holding `text`, the cursor after it, nothing selected.
    void reset(std::string_view text = {});
    // One key press (its key, the text it typed, the modifiers held). Enter on a line that is not
    // blank submits it; the line stays until the caller resets it.
    Outcome key(const menu_draw::KeyPress& press);
    // The entry was given up another way (its window closed): says "Cancelled.".
    Outcome cancel();
    // What the entry's window itself changed (a click, a selection or a paste with the mouse): the
    // cursor is held within the line; a selection that is empty or runs past the line is dropped.
    void place(std::string_view text, std::size_t cursor, std::optional<Selection> selection);

    // The line as UTF-8, the cursor in characters, the selection.
    std::string line() const;
    std::size_t cursor() const { return cursor_; }
    std::optional<Selection> selection() const { return sel_; }

private:
    void say_at(std::size_t pos) const;
    void say_word_at(std::size_t pos) const;
    void say_line() const;
    std::size_t word_start(std::size_t pos) const;
    std::size_t word_end(std::size_t pos) const;
    void extend_sel(std::size_t to);
    std::u32string take_selection();
    void paste();
    void delete_char(std::size_t at);

    std::u32string buffer_;  // code points, as positions count characters
    std::size_t cursor_ = 0;
    std::optional<Selection> sel_;  // the cursor stands at one of its ends
};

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
// Sends a typed line that no local command took, from whichever entry: while the session is in
// the game and connected, the "ChatSend" cue, the line as chat and "Sent."; otherwise (offline, or
// the connection gone) nothing is sent and "Not sent: not connected to the server." is said.
void send_line(const std::string& line, GameSession* session);

// The line and the cursor, for tests: the line as UTF-8, the cursor in characters.
std::string line();
std::size_t cursor();

// The in-game chat editor, as the game object's routing uses it: the program registers this table and the
// game object calls through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 3;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&chat_input::is_active) is_active;
    decltype(&chat_input::handle_keydown) handle_keydown;
    decltype(&chat_input::open_chat) open_chat;
    decltype(&chat_input::cue) cue;
    decltype(&chat_input::send_line) send_line;
};
const Api& api();

}  // namespace chat_input
