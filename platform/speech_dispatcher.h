// The speech daemon's client library (libspeechd), loaded when the first line is spoken rather than
// linked, so that it is loaded on the speech worker beside the start instead of before the program's
// first line runs.
#pragma once

#include <libspeechd.h>

namespace speech_dispatcher {

// The calls the speech engine makes, under the library's names without "spd_".
struct Calls {
    decltype(&spd_get_default_address) get_default_address = nullptr;
    decltype(&SPDConnectionAddress__free) address_free = nullptr;
    decltype(&spd_open2) open2 = nullptr;
    decltype(&spd_close) close = nullptr;
    decltype(&spd_set_voice_type) set_voice_type = nullptr;
    decltype(&spd_set_voice_rate) set_voice_rate = nullptr;
    decltype(&spd_set_volume) set_volume = nullptr;
    decltype(&spd_cancel) cancel = nullptr;
    decltype(&spd_say) say = nullptr;
};

// The library's calls, loaded on the first call (a caller meanwhile waits for it); null when the
// library cannot be loaded or lacks one of them, and then `load_error` says why. Speech is then silent,
// as it is without a daemon.
const Calls* calls();
const char* load_error();

}  // namespace speech_dispatcher
