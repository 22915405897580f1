#pragma once
// The audio wall radar (extension module `radar`).
#include <cstdint>

namespace radar {

// The module's table. It grows as the module's parts are built.
struct Api {
    static constexpr std::uint32_t VERSION = 1;
    std::uint32_t size = sizeof(Api);
    std::uint32_t version = VERSION;
};
const Api& api();

}  // namespace radar
