// Libraries loaded when first used rather than linked: opened by name, their calls bound one by one
// into a table of the caller's (a struct of `decltype(&call)` members).
#pragma once

#include <dlfcn.h>

#include <string>

namespace dynamic_library {

// Opens `file` with `binding` (RTLD_NOW or RTLD_LAZY), its symbols kept to itself. Null when it
// cannot be loaded, with `error` set to "<file> could not be loaded: <why>".
inline void* open(const char* file, int binding, std::string& error) {
    void* library = dlopen(file, binding | RTLD_LOCAL);
    if (!library) {
        const char* why = dlerror();
        error = std::string(file) + " could not be loaded: " + (why ? why : "?");
    }
    return library;
}

// Binds `call` to the library's symbol `name`; false when the library lacks it.
template <class F>
bool bind(void* library, F& call, const char* name) {
    call = reinterpret_cast<F>(dlsym(library, name));
    return call != nullptr;
}

}  // namespace dynamic_library
