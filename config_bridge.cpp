// Linked into extension libraries: the paths come from the program when the library loads.
#include "config.h"
#include "registry.h"

namespace {
void bind_config() { config::init(*registry::require<config::Api>("config").app_path); }
const registry::Binder binder{"config", &bind_config};
}  // namespace
