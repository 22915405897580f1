/*
 * Opens the client with dlopen and calls its functions through pointers that `symbol` looks up by
 * name on every call.
 */
#include "platform/nvda.h"

#include <dlfcn.h>

#include "utils/text.h"

namespace platform::nvda {

Library::Library(const std::string& path) : path_(path) {
    // RTLD_NOW makes unresolved references fail here, in the constructor, not at a later call.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // Reading dlerror also clears it, so one result serves both the test and the message.
        const char* e = dlerror();
        throw LoadError(e ? e : ("cannot load " + path));
    }
}

void* Library::symbol(const char* name) {
    dlerror();
    void* s = dlsym(handle_, name);
    if (!s) throw std::runtime_error(std::string("function '") + name + "' not found");
    return s;
}

unsigned long Library::test_if_running() {
    using Fn = unsigned long (*)();
    return reinterpret_cast<Fn>(symbol("nvdaController_testIfRunning"))();
}

unsigned long Library::cancel_speech() {
    using Fn = unsigned long (*)();
    return reinterpret_cast<Fn>(symbol("nvdaController_cancelSpeech"))();
}

unsigned long Library::speak_text(const std::string& text) {
    using Fn = unsigned long (*)(const char16_t*);
    // This buffer is freed on return, so the pointer passed below is valid only during the call.
    const std::u16string wide = to_utf16(text);
    return reinterpret_cast<Fn>(symbol("nvdaController_speakText"))(wide.c_str());
}

std::u16string to_utf16(const std::string& s) { return text::to_utf16(s); }

}  // namespace platform::nvda
