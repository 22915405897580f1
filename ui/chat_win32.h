#pragma once
// The native chat entry: a Win32 pop-up, which cannot be created on this platform.
#include <functional>
#include <optional>
#include <string>

namespace chat_win32 {

// The typed text, or none when cancelled; calls `pump` every 70 ms while open. Throws when the entry cannot be created.
std::optional<std::string> prompt_chat(const std::function<void()>& pump);

}  // namespace chat_win32
