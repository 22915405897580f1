#include "systems/speech.h"

#include <cstdio>

namespace speech {

void sayit(const std::string& text, bool, bool, bool) {
    std::printf("[SAY] %s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace speech
