// Numbers and texts as Python writes them.
//
// Players hear the numbers we print, and the server and the stored files depend
// on them, so every text built from values goes through here: `repr` and `str`
// give Python's plain forms, `format` fills a template exactly as Python's
// `str.format(**params)` does.
//
// Texts are UTF-8. Bytes that are not valid UTF-8 are carried through unchanged;
// they count as one character each (as Python's "surrogateescape" reads them)
// and `repr` shows them as "\udcXX".
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace text {

// A template parameter, as Python would hold it. std::monostate is None.
using Value = std::variant<std::monostate, bool, long long, double, std::string>;
struct Param {
    std::string name;
    Value value;
};
// Named parameters. Should a name appear twice, the first one is used.
using Params = std::vector<Param>;

// Raised for whatever Python's str.format raises (KeyError, IndexError,
// ValueError, TypeError): an unknown name, a positional field, attribute or
// index access, an unmatched brace, a bad or unsupported spec, a spec that does
// not fit the value. Nothing else escapes `format`.
struct FormatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Widths and precisions above this are refused with FormatError. No text we
// speak needs a field anywhere near this wide; the cap bounds the memory a
// broken catalogue template can ask for.
inline constexpr long MAX_FIELD_NUMBER = 10000;

// The most bytes `format` makes of one template. A minute of speech is about a thousand characters, so
// this is far beyond any line a player could listen to; yet a template from the server may repeat a
// long argument or a wide field in every field ("{a}" four hundred times over a megabyte), and what it
// would make is cut here, so a text costs time and memory in proportion to its template and
// parameters, never to their product.
inline constexpr std::size_t MAX_FORMATTED_BYTES = 64 * 1024;

// Python repr(float): "2.0", "0.1", "1e-05", "1e+16", "inf", "-inf", "nan", "-0.0".
std::string repr(double v);
// Python repr(str): quoted with ' unless the text holds ' and no ", escapes
// \\ \n \r \t, other control characters as \xNN, and non-printable characters
// (Unicode 14 categories C*, Z* except the space) as \xNN, \uNNNN or \UNNNNNNNN.
std::string repr(std::string_view s);
// Python str(): None -> "None", "True"/"False", ints in decimal, floats as repr,
// text unchanged.
std::string str(const Value& v);
// Python format(value, spec), the builtin.
std::string format_value(const Value& v, std::string_view spec);
// Python tmpl.format(**params). Supports conversions !r, !s, !a, nested fields
// inside a spec ("{x:>{w}}", one level deep as in Python), and the types
// none, s, d, e, E, f, F, g, G and %. The types b, c, o, x, X and n raise.
// A text that would grow past MAX_FORMATTED_BYTES is cut at the last whole
// character within it, and the rest of the template is not read (nor checked);
// `cut`, when given, tells whether that happened.
std::string format(std::string_view tmpl, const Params& params, bool* cut = nullptr);

// The length of the longest start of `s` of at most `n` bytes that ends between two characters, so
// that a text cut there keeps each character whole.
std::size_t whole_prefix(std::string_view s, std::size_t n);

// The first parameter with this name, or nullptr.
const Value* find(const Params& params, std::string_view name);

// ---- Player files and labels ----

// Bytes read as UTF-8, each invalid sequence replaced by U+FFFD (as Python's errors="replace":
// one replacement for the longest valid beginning of a broken sequence, or for one stray byte).
std::string decode_utf8_replace(std::string_view bytes);
// Whether the bytes are strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool is_valid_utf8(std::string_view bytes);
// UTF-16 of the bytes read as `decode_utf8_replace` reads them.
std::u16string to_utf16(std::string_view bytes);
// The code points of the bytes read as `decode_utf8_replace` reads them, and UTF-8 of code points.
std::u32string code_points(std::string_view bytes);
std::string utf8(std::u32string_view code_points);
// Lines split at LF, CR and CR LF pairs; a line end at the very end adds no empty line.
std::vector<std::string> split_lines(std::string_view s);
// Python's str.strip(): white space (Unicode's, as str.isspace) removed from both ends.
std::string_view strip(std::string_view s);
// Python's str.rstrip().
std::string_view rstrip(std::string_view s);
// Python's str.lower() for UTF-8 text (simple case mapping); bytes that are not UTF-8 pass unchanged.
// For a player's text: names, commands, what the server sends.
std::string lower(std::string_view s);
// Only the ASCII letters lowered, every other byte unchanged: for names matched without regard to case
// that are not a player's text (file and folder names, settings labels, language codes, a script's
// words). Inline, so that the extension modules and the update runner, which do not link this unit,
// use it too.
inline char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline std::string lower_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower_ascii(c);
    return out;
}

// ---- The console ----

// A text as a console line may carry it: control characters (C0 with line ends and tabs, DEL and C1,
// which a terminal takes as commands) and bytes that are not UTF-8 written as "\xNN" per byte, so text
// from a server or a file can neither drive the player's terminal nor begin a line of its own.
std::string escape_controls(std::string_view s);

}  // namespace text
