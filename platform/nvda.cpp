#include "platform/nvda.h"

#include <dlfcn.h>

namespace platform::nvda {

Library::Library(const std::string& path) : path_(path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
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
    const std::u16string wide = to_utf16(text);
    return reinterpret_cast<Fn>(symbol("nvdaController_speakText"))(wide.c_str());
}

std::u16string to_utf16(const std::string& s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    while (i < s.size()) {
        const unsigned char c = b(i);
        std::size_t len = 0;
        unsigned char lo = 0x80, hi = 0xBF;
        char32_t cp = 0;
        if (c < 0x80) len = 1, cp = c;
        else if (c >= 0xC2 && c <= 0xDF) len = 2, cp = c & 0x1F;
        else if (c >= 0xE0 && c <= 0xEF) len = 3, cp = c & 0x0F, lo = c == 0xE0 ? 0xA0 : 0x80, hi = c == 0xED ? 0x9F : 0xBF;
        else if (c >= 0xF0 && c <= 0xF4) len = 4, cp = c & 0x07, lo = c == 0xF0 ? 0x90 : 0x80, hi = c == 0xF4 ? 0x8F : 0xBF;
        bool ok = len > 0 && i + len <= s.size();
        if (ok && len > 1) ok = b(i + 1) >= lo && b(i + 1) <= hi;
        for (std::size_t k = 2; ok && k < len; ++k) ok = b(i + k) >= 0x80 && b(i + k) <= 0xBF;
        if (!ok) {
            out += u'\uFFFD';
            ++i;
            continue;
        }
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (b(i + k) & 0x3F);
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += len;
    }
    return out;
}

}  // namespace platform::nvda
