#include "platform/speech_dispatcher.h"

#include <dlfcn.h>

#include <string>

#include "utils/dynamic_library.h"

namespace speech_dispatcher {
namespace {

constexpr const char* LIBRARY = "libspeechd.so.2";

using dynamic_library::bind;

struct Loaded {
    Calls calls;
    std::string error;  // empty when every call was bound
};

const Loaded& loaded() {
    static const Loaded* const l = [] {
        auto* out = new Loaded;  // never freed: the library stays loaded for the run
        void* library = dynamic_library::open(LIBRARY, RTLD_LAZY, out->error);
        if (!library) return out;
        Calls& c = out->calls;
        const bool all = bind(library, c.get_default_address, "spd_get_default_address") &&
                         bind(library, c.address_free, "SPDConnectionAddress__free") &&
                         bind(library, c.open2, "spd_open2") && bind(library, c.close, "spd_close") &&
                         bind(library, c.set_voice_type, "spd_set_voice_type") &&
                         bind(library, c.set_voice_rate, "spd_set_voice_rate") &&
                         bind(library, c.set_volume, "spd_set_volume") && bind(library, c.cancel, "spd_cancel") &&
                         bind(library, c.say, "spd_say");
        if (!all) out->error = std::string(LIBRARY) + " lacks a call the speech engine makes";
        return out;
    }();
    return *l;
}

}  // namespace

const Calls* calls() {
    const Loaded& l = loaded();
    return l.error.empty() ? &l.calls : nullptr;
}

const char* load_error() { return loaded().error.c_str(); }

}  // namespace speech_dispatcher
