#pragma once
// Localisation: every text for the player is built where it is used with `t`.
//
// English lives at the call sites (the source templates); every other language is a catalogue
// "lang/<code>.json" in the program folder mapping keys to templates (a text, or an object of plural
// forms). A catalogue may be partial, broken or hostile: `t` degrades to plainer text and never fails.
// Main thread only.
#include <cstdint>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <vector>

#include "utils/math.h"
#include "utils/text.h"

namespace i18n {

// The English source of a text with plural forms; `count` among the parameters chooses the form.
struct Plural {
    std::string_view one;
    std::string_view other;
};

// The text for `key` in the active language: the catalogue's template, else `source` (the English
// template), filled with `params`. The parameter "count" (default 1) chooses a plural form. Never fails.
std::string t(std::string_view key, std::string_view source, const text::Params& params = {});
std::string t(std::string_view key, const Plural& source, const text::Params& params = {});

// Makes `code` the active language (empty: English). True when it is now active (always for "en"),
// false when its catalogue is missing, unreadable, invalid or empty; the language then stays as it
// was. A change of code leaves a breadcrumb naming the caller (`where`).
bool set_language(std::string_view code = {}, std::source_location where = std::source_location::current());
// The active code, lower case ("en" at start).
std::string current_language();
// "en" and every code with a catalogue file in "lang", sorted. The catalogues are not opened.
std::vector<std::string> available_languages();
// The language's own name from its catalogue's "_meta" → "language"; "English" for "en"; else the
// code. Without a code: the active language.
std::string language_name(std::optional<std::string_view> code = std::nullopt);
// The words for a target on another level ("floor.above", "floor.below") in the active language, for
// `math::floor_word`.
math::FloorWords floor_words();

// The table extension modules bind (weapons, player and radar speak localised texts).
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
    // `t` has two overloads, so these two entries name their types.
    std::string (*t)(std::string_view, std::string_view, const text::Params&);
    std::string (*t_plural)(std::string_view, const Plural&, const text::Params&);
    decltype(&i18n::set_language) set_language;
};
const Api& api();

namespace detail {
// "one" or "other" for a value of the parameter `count` (nullptr: no count given, which is 1).
std::string_view plural_form(const text::Value* count);
// Forgets the active catalogue and every cached one, back to English (a fresh run, for tests).
void reset();
}  // namespace detail

}  // namespace i18n
