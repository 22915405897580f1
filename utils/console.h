#pragma once
// The console: the one way the program writes a line to its standard output or standard error.
//
// Text from outside reaches most lines: names and messages from the server, file and device names,
// map names, what a library or the system says went wrong. Every line is written through here, so
// each one has its control characters (C0 with line ends and tabs, DEL and C1) and its bytes that are
// not UTF-8 escaped as "\xNN" (text::escape_controls): no text can drive the player's terminal or
// begin a line of its own. A line is flushed as it is written, so a player or a test sees it at once.
// Nothing else in the program writes to either stream (a test of the sources holds to that).
#include <string_view>

namespace console {

// One line on standard output.
void line(std::string_view text);
// One line on standard error: the failures of the audio back-ends and of threads, as ever.
void error(std::string_view text);
// One line built as printf builds it, then written as `line` (`error`) writes it: every argument is
// escaped with the rest of the line.
void linef(const char* format, ...) __attribute__((format(printf, 1, 2)));
void errorf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes over the line standard output is on: a carriage return, then the text, with no line end (a
// level meter redrawn in place). The next `line` goes on after it.
void overwrite(std::string_view text);

}  // namespace console
