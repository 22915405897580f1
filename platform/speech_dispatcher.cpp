#include "platform/speech_dispatcher.h"

#include "utils/dynamic_library.h"

namespace speech_dispatcher {
namespace {

constexpr const char* LIBRARY = "libspeechd.so.2";

using dynamic_library::bind;

const dynamic_library::Loaded<Calls>& loaded() {
    static const auto* const l = dynamic_library::load<Calls>(LIBRARY, [](void* library, Calls& c) {
        return bind(library, c.get_default_address, "spd_get_default_address") &&
               bind(library, c.address_free, "SPDConnectionAddress__free") && bind(library, c.open2, "spd_open2") &&
               bind(library, c.close, "spd_close") && bind(library, c.set_voice_type, "spd_set_voice_type") &&
               bind(library, c.set_voice_rate, "spd_set_voice_rate") &&
               bind(library, c.set_volume, "spd_set_volume") && bind(library, c.cancel, "spd_cancel") &&
               bind(library, c.say, "spd_say");
    });
    return *l;
}

}  // namespace

const Calls* calls() { return loaded().table(); }

const char* load_error() { return loaded().error.c_str(); }

}  // namespace speech_dispatcher
