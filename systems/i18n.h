#pragma once
// Localisation: every text for the player is built where it is used with `t`.
#include <string>
#include <string_view>

#include "utils/text.h"

namespace i18n {

// The English source of a text with plural forms; `count` among the parameters chooses the form.
struct Plural {
    std::string_view one;
    std::string_view other;
};

// The text for `key` in the active language: the catalogue's template, else `source` (the English
// template), filled with `params`. Never fails.
std::string t(std::string_view key, std::string_view source, const text::Params& params = {});
std::string t(std::string_view key, const Plural& source, const text::Params& params = {});

}  // namespace i18n
