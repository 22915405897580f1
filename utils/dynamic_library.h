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

// A library's table of calls and why it could not be filled (empty when every call was bound).
template <class Calls>
struct Loaded {
    Calls calls;
    std::string error;
    // The table; null when the library could not be loaded or lacks a call.
    const Calls* table() const { return error.empty() ? &calls : nullptr; }
};

// Opens `file` bound lazily (as the loader binds the libraries a program is linked with: their calls
// are looked up as they are first made) and fills its table with `bind_all(library, calls)`, which
// binds each call and is false when one is missing. Never freed: the library stays loaded for the
// run. Keep the result in a function's static, so that the first caller loads it and others wait.
template <class Calls, class BindAll>
const Loaded<Calls>* load(const char* file, BindAll bind_all) {
    auto* out = new Loaded<Calls>;
    if (void* library = open(file, RTLD_LAZY, out->error); library && !bind_all(library, out->calls))
        out->error = std::string(file) + " lacks a call the game makes";
    return out;
}

}  // namespace dynamic_library
