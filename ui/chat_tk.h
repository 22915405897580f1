#pragma once
// The Tk chat entry: a small top-most window with a one-line entry. It is the native chat entry on
// this platform (the Win32 one cannot open here), and no screen reader here reads a Tk window, so it
// speaks for itself: its keys are typed through the in-game chat editor's line (`chat_input::LineEditor`),
// which speaks the title and prompt when it opens, echoes typed characters as the player's echo
// setting says, reads the line back on Up, speaks what the cursor passes, deletes and pastes, and says
// "Cancelled." when the line is given up. A sighted helper sees the line and can work it with the
// mouse. Tk is loaded when the entry is first opened, so a machine without it still plays; the entry
// then reports that it cannot open. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace chat_tk {

// The defaults of the entry's title and prompt.
inline constexpr const char* DEFAULT_TITLE = "Chat";
inline constexpr const char* DEFAULT_PROMPT = "Type your message. Enter to send, Escape to cancel.";
// How often the world pump runs while the entry is open: the game's primary tick.
inline constexpr int PUMP_INTERVAL_MS = 70;

// Modal: the entry's text exactly as typed on Enter, none on Escape, on Enter with a blank line or
// when the window is closed. `pump` (failures swallowed) runs every 70 ms while it is open. Throws when Tk
// is missing or its window cannot be made.
std::optional<std::string> prompt_chat_with(const std::string& title, const std::string& prompt,
                                            const std::string& prefill, const std::function<void()>& pump);
// `prompt_chat_with` with the default title and prompt and nothing typed in advance.
std::optional<std::string> prompt_chat(const std::function<void()>& pump);
// True when a Tk window can be made (one is made hidden and destroyed again).
bool available();

// The entry the game object's chat key tries when the native one cannot open: the program registers this
// table and the game object calls through it, so that the game object's tests put a logging fake in its
// place.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&chat_tk::prompt_chat) prompt_chat;
};
const Api& api();

}  // namespace chat_tk
