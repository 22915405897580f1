#include "utils/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "utils/text.h"

namespace console {
namespace {

void write(std::FILE* stream, std::string_view text, std::string_view before = {}, std::string_view after = "\n") {
    std::string out(before);
    out += text::escape_controls(text);
    out += after;
    // One write a line, so lines of two threads never mix within a line.
    std::fwrite(out.data(), 1, out.size(), stream);
    std::fflush(stream);
}

// Writes the line `format` and `args` make, as printf makes it.
void write_formatted(std::FILE* stream, const char* format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, again);
    va_end(again);
    std::string text(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    write(stream, text);
}

}  // namespace

void line(std::string_view text) { write(stdout, text); }

void overwrite(std::string_view text) { write(stdout, text, "\r", ""); }

void error(std::string_view text) { write(stderr, text); }

void linef(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write_formatted(stdout, format, args);
    va_end(args);
}

void errorf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write_formatted(stderr, format, args);
    va_end(args);
}

}  // namespace console
