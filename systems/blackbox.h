#pragma once
// The black-box recorder: time-stamped breadcrumbs in the crash log.
#include <string_view>

namespace blackbox {

// Appends one breadcrumb line, tagged with the calling thread's name. Silent before the log is open.
// Never call it from an audio callback.
void bc(std::string_view event);

}  // namespace blackbox
