// Linked into extension libraries: localisation, called through the program's table.
#include "registry.h"
#include "systems/i18n.h"

namespace i18n {

std::string t(std::string_view key, std::string_view source, const text::Params& params) {
    return registry::table<Api>("i18n").t(key, source, params);
}

std::string t(std::string_view key, const Plural& source, const text::Params& params) {
    return registry::table<Api>("i18n").t_plural(key, source, params);
}

}  // namespace i18n
