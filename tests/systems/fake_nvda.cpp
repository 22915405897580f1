// A stand-in for NVDA's controller client, built under its file name for the speech tests.
//
// FAKE_NVDA_RUNNING names a file: NVDA counts as running while that file exists.
// FAKE_NVDA_LOG names a file that gets one line per call: "test", "cancel <ns>", "speak <ns> <text>",
// with the monotonic clock in nanoseconds. Each spoken text is also echoed to standard output as
// "[fake-nvda] <text>", so a test can see what reached NVDA after what the program printed.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

long long now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void log_line(const std::string& line) {
    const char* path = std::getenv("FAKE_NVDA_LOG");
    if (!path) return;
    if (FILE* f = std::fopen(path, "ab")) {
        const std::string s = line + "\n";
        std::fwrite(s.data(), 1, s.size(), f);
        std::fclose(f);
    }
}

std::string to_utf8(const char16_t* w) {
    std::string out;
    for (; *w; ++w) {
        char32_t cp = *w;
        if (cp >= 0xD800 && cp <= 0xDBFF && w[1] >= 0xDC00 && w[1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (w[1] - 0xDC00);
            ++w;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) unsigned long nvdaController_testIfRunning() {
    log_line("test");
    const char* flag = std::getenv("FAKE_NVDA_RUNNING");
    struct stat st;
    return flag && ::stat(flag, &st) == 0 ? 0 : 1717;  // RPC_S_SERVER_UNAVAILABLE
}

extern "C" __attribute__((visibility("default"))) unsigned long nvdaController_cancelSpeech() {
    log_line("cancel " + std::to_string(now_ns()));
    return 0;
}

extern "C" __attribute__((visibility("default"))) unsigned long nvdaController_speakText(const char16_t* text) {
    const std::string t = to_utf8(text);
    log_line("speak " + std::to_string(now_ns()) + " " + t);
    const std::string echo = "[fake-nvda] " + t + "\n";
    std::fwrite(echo.data(), 1, echo.size(), stdout);
    std::fflush(stdout);
    return 0;
}
