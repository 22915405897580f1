#include "systems/i18n.h"

namespace i18n {

std::string t(std::string_view key, std::string_view source, const text::Params& params) {
    try {
        return text::format(source, params);
    } catch (const text::FormatError&) {
        return source.empty() ? std::string(key) : std::string(source);
    }
}

std::string t(std::string_view key, const Plural& source, const text::Params& params) {
    return t(key, source.other, params);
}

}  // namespace i18n
