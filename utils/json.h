#pragma once
// Reading JSON from files and peers. Every JSON document the program reads goes through `parse`:
// its size and its nesting depth are checked by a cheap scan before the document is parsed, so a
// hostile file can neither exhaust memory nor the stack of the code that walks the document later
// (copies, comparisons and dumps of a document recurse once per level).
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace json_read {

using Json = nlohmann::ordered_json;  // members keep the order of the text

// Far above the three or four levels any document of ours uses, and far below what the recursive
// walks of a document can take on the smallest thread stack the program runs with.
constexpr int MAX_DEPTH = 128;

struct Limits {
    std::size_t max_bytes;    // a longer text reads as invalid without being parsed
    int max_depth = MAX_DEPTH;  // arrays and objects nested deeper read as invalid
};

// A number too large for a double (1e400): the document is invalid (the JSON library's rule), or
// the number reads as an infinity of its sign and the reading goes on, as a JSON reader that allows
// infinities would (files whose own rules say what an infinite value does).
enum class HugeNumbers { invalid, infinity };

// The document, or nothing when the text is longer than `max_bytes`, nests deeper than
// `max_depth`, or is not valid JSON (a byte-order mark included). Never throws for bad input.
std::optional<Json> parse(std::string_view text, const Limits& limits,
                          HugeNumbers huge = HugeNumbers::invalid);

}  // namespace json_read
