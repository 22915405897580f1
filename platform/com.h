#pragma once
// COM automation, as far as this program uses it: initialising COM on a thread and creating the
// automation objects by their ProgID. Only the objects that exist on this machine can be created:
// the SAPI voice ("SAPI.SpVoice"). The JAWS object ("FreedomSci.JawsApi") does not exist, so its
// creation fails the way it does on a machine without that screen reader.
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::com {

// HRESULTs the program meets, as the signed numbers COM errors carry.
inline constexpr long CO_E_CLASSSTRING = -2147221005;     // "Invalid class string": no such ProgID
inline constexpr long CO_E_NOTINITIALIZED = -2147221008;  // "CoInitialize has not been called."
inline constexpr long E_FAIL = -2147467259;               // "Unspecified error"

// A failed COM call. Its text reads as the automation client shows it:
// "(-2147221005, 'Invalid class string', None, None)".
class ComError : public std::runtime_error {
public:
    ComError(long hresult, const std::string& message);
    long hresult() const { return hresult_; }

private:
    long hresult_;
};

// CoInitialize on the calling thread (a single-threaded apartment); calls nest, as in COM.
// True when COM is initialised on this thread afterwards.
bool initialize();
// CoUninitialize: undoes one `initialize`.
void uninitialize();
bool initialized_on_this_thread();

// An automation object. The concrete classes live with their services (platform/sapi.h).
class Object {
public:
    virtual ~Object() = default;
};

// The JAWS automation object's one method the program calls. No class implements it here.
class JawsApi : public Object {
public:
    virtual bool SayString(const std::string& text, bool interrupt) = 0;
};

// CoCreateInstance by ProgID (matched without regard to case), on a thread where COM is initialised.
// Throws ComError: CO_E_NOTINITIALIZED, or CO_E_CLASSSTRING for an object that does not exist here.
std::unique_ptr<Object> create_object(std::string_view progid);

}  // namespace platform::com
