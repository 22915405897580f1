// Linked into extension libraries: speech, called through the program's table.
#include "registry.h"
#include "systems/speech.h"

namespace speech {

void sayit(const std::string& text, bool interrupt, bool add_to_history, bool add_to_chat) {
    registry::table<Api>("speech").sayit(text, interrupt, add_to_history, add_to_chat);
}

}  // namespace speech
