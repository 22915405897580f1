/*
 * Keeps a per-thread count of COM initialisations and lets `create_object` build an object only
 * while the calling thread's count is above zero.
 */
#include "platform/com.h"

#include <algorithm>

#include "platform/sapi.h"
#include "utils/text.h"

namespace platform::com {
namespace {

thread_local int t_init_count = 0;

bool same_progid(std::string_view a, std::string_view b) { return text::lower_ascii(a) == text::lower_ascii(b); }

}  // namespace

ComError::ComError(long hresult, const std::string& message)
    : std::runtime_error("(" + std::to_string(hresult) + ", '" + message + "', None, None)"), hresult_(hresult) {}

bool initialize() {
    ++t_init_count;
    return true;
}

void uninitialize() {
    // An unmatched call leaves the count at zero; a negative one would cancel out the next
    // `initialize`.
    if (t_init_count > 0) --t_init_count;
}

bool initialized_on_this_thread() { return t_init_count > 0; }

std::unique_ptr<Object> create_object(std::string_view progid) {
    // Tested before the ProgID, so an unknown name on an uninitialised thread gives
    // CO_E_NOTINITIALIZED.
    if (!initialized_on_this_thread()) throw ComError(CO_E_NOTINITIALIZED, "CoInitialize has not been called.");
    if (same_progid(progid, "SAPI.SpVoice")) return std::make_unique<sapi::SpVoice>();
    throw ComError(CO_E_CLASSSTRING, "Invalid class string");
}

}  // namespace platform::com
