#pragma once
// The native chat entry: a Win32 pop-up, which cannot be created on this platform.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace chat_win32 {

// The typed text, or none when cancelled; calls `pump` every 70 ms while open. Throws when the entry cannot be created.
std::optional<std::string> prompt_chat(const std::function<void()>& pump);

// The native entry the game object's chat key tries first: the program registers this table and the game
// object calls through it, so that the game object's tests put a logging fake in its place.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    decltype(&chat_win32::prompt_chat) prompt_chat;
};
const Api& api();

}  // namespace chat_win32
