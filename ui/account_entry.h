#pragma once
// The account entry.
#include <optional>
#include <string>

namespace account_entry {

// The typed account name, trimmed and not empty, or none when the player left.
std::optional<std::string> prompt_account(const std::optional<std::string>& error);

}  // namespace account_entry
