#include "ui/char_select.h"

#include <cstdio>
#include <string>

#include "network/session.h"

namespace char_select {

// Not built yet: says so on the console, with the account's characters, and backs out.
bool choose_character(GameSession& session) {
    std::string names;
    for (const std::string& name : session.characters()) names += (names.empty() ? "" : ", ") + name;
    std::printf("[Start] Logged in. The character screen is not built yet; characters on this account: %s\n",
                names.empty() ? "(none)" : names.c_str());
    std::fflush(stdout);
    return false;
}

}  // namespace char_select
