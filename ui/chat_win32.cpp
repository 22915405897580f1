#include "ui/chat_win32.h"

#include <stdexcept>

namespace chat_win32 {

// There is no native Win32 entry on this platform: it reports that it cannot open, and the chat key
// falls back to the Tk entry.
std::optional<std::string> prompt_chat(const std::function<void()>&) {
    throw std::runtime_error("the native chat entry cannot be created on this platform");
}

const Api& api() {
    static const Api table{.prompt_chat = prompt_chat};
    return table;
}

}  // namespace chat_win32
