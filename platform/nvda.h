#pragma once
// The NVDA controller client: a library loaded by path, with its three functions. The file names are
// those NVDA ships ("nvdaControllerClient64.dll", "nvdaControllerClient32.dll"); here a file of that
// name is opened as a shared library. Texts are passed as UTF-16, as the client expects.
#include <stdexcept>
#include <string>

namespace platform::nvda {

inline constexpr const char* DLL_64 = "nvdaControllerClient64.dll";
inline constexpr const char* DLL_32 = "nvdaControllerClient32.dll";

// The library could not be loaded (not a library for this process, ...); the text says why.
struct LoadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Library {
public:
    // Opens the library at `path`. Throws LoadError.
    explicit Library(const std::string& path);
    // A loaded client stays loaded for the whole process: it is never closed.
    ~Library() = default;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    const std::string& path() const { return path_; }

    // nvdaController_testIfRunning: 0 when NVDA is running. The functions are looked up on first
    // call; a missing one throws std::runtime_error.
    unsigned long test_if_running();
    unsigned long cancel_speech();
    // nvdaController_speakText with the UTF-8 text as UTF-16 (bytes that are not UTF-8 as U+FFFD).
    unsigned long speak_text(const std::string& text);

private:
    void* symbol(const char* name);

    std::string path_;
    void* handle_ = nullptr;
};

// UTF-8 to UTF-16; bytes that are not part of a valid sequence become U+FFFD.
std::u16string to_utf16(const std::string& text);

}  // namespace platform::nvda
