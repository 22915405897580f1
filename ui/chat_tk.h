#pragma once
// The Tk chat entry.
#include <functional>
#include <optional>
#include <string>

namespace chat_tk {

// The typed text, or none when cancelled; calls `pump` every 70 ms while open. Throws when the entry cannot be created.
std::optional<std::string> prompt_chat(const std::function<void()>& pump);

}  // namespace chat_tk
