#include "ui/account_entry.h"

namespace account_entry {

// Not built yet: does nothing until this module's own parts are built.
std::optional<std::string> prompt_account(const std::optional<std::string>&) { return std::nullopt; }

}  // namespace account_entry
