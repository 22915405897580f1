#include "ui/chat_tk.h"

namespace chat_tk {

// Not built yet: does nothing until this module's own parts are built.
std::optional<std::string> prompt_chat(const std::function<void()>&) { return std::nullopt; }

}  // namespace chat_tk
