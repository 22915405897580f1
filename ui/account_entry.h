#pragma once
// The account entry: the player types the account name to log in with.
#include <optional>
#include <string>
#include <vector>

namespace account_entry {

// At most this many characters can be typed (a longer default stays as it is).
inline constexpr std::size_t MAX_LEN = 32;
// The error text above the prompt is wrapped at this many characters.
inline constexpr std::size_t ERROR_WRAP = 56;

// The typed account name with blanks removed at both ends, never empty; none when the player left.
// `error`, when given, is shown in red above the prompt and spoken before the introduction.
std::optional<std::string> prompt_account(const std::string& default_name = {},
                                          const std::optional<std::string>& error = std::nullopt);

// The words of `text` laid greedily onto lines of at most `width` characters, joined by single blanks;
// a longer word stands alone on its line, uncut.
std::vector<std::string> wrap_words(const std::string& text, std::size_t width);

}  // namespace account_entry
