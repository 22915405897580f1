#include "systems/blackbox.h"

namespace blackbox {

void bc(std::string_view) {}

}  // namespace blackbox
