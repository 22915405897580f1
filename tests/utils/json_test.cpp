/*
 * Checks reading JSON text under limits on its size and nesting, with the order of members kept,
 * and with numbers too large for a double either refused or turned into infinities. Most checks
 * run from tables: each row's text goes through the parser, and the result is compared as valid or
 * not, or by its written form. An unacceptable text must come back as an empty result; an
 * exception would fail the test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "utils/json.h"

namespace {

using json_read::HugeNumbers;
using json_read::Limits;

// Balanced and empty at the centre: depth 2 gives "[[]]", so the text is valid JSON at any depth
// above 0 and only a limit can refuse it.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonRead, ChecksSizeAndDepthBeforeParsing) {
    struct Case {
        const char* what;
        std::string text;
        Limits limits;
        bool valid;
    };
    // The objects row nests object, object, array, object: 4 levels against a limit of 3. The
    // sixth byte of "[1,2] " is a space that JSON allows, so only the size refuses it. The closed
    // nesting of 80000 takes 160000 bytes, well under 1 << 20, so there the default depth limit
    // has to do the refusing.
    const Case cases[] = {
        {.what = "at the depth limit", .text = nested_arrays(4), .limits = {.max_bytes = 100, .max_depth = 4}, .valid = true},
        {.what = "one level past it", .text = nested_arrays(5), .limits = {.max_bytes = 100, .max_depth = 4}, .valid = false},
        {.what = "objects count as levels", .text = R"({"a":{"b":[{}]}})", .limits = {.max_bytes = 100, .max_depth = 3}, .valid = false},
        {.what = "brackets inside strings are text", .text = R"(["[[[[[[", "{{{{\"[[["])", .limits = {.max_bytes = 100, .max_depth = 1}, .valid = true},
        {.what = "an escaped backslash ends before the quote", .text = R"(["\\", [1]])", .limits = {.max_bytes = 100, .max_depth = 2}, .valid = true},
        {.what = "at the size limit", .text = "[1,2]", .limits = {.max_bytes = 5}, .valid = true},
        {.what = "one byte past it", .text = "[1,2] ", .limits = {.max_bytes = 5}, .valid = false},
        {.what = "eighty thousand nested arrays then a key", .text = std::string(80000, '[') + R"({"k":"v"})", .limits = {.max_bytes = 1 << 20}, .valid = false},
        {.what = "the same nesting closed", .text = nested_arrays(80000), .limits = {.max_bytes = 1 << 20}, .valid = false},
        {.what = "not JSON", .text = "{'a': 1}", .limits = {.max_bytes = 100}, .valid = false},
        {.what = "trailing text", .text = "{} x", .limits = {.max_bytes = 100}, .valid = false},
        {.what = "empty text", .text = "", .limits = {.max_bytes = 100}, .valid = false},
        {.what = "a byte-order mark", .text = "\xEF\xBB\xBF{}", .limits = {.max_bytes = 100}, .valid = false},
        {.what = "an unterminated string", .text = R"(["abc)", .limits = {.max_bytes = 100}, .valid = false},
    };
    for (const Case& c : cases) {
        const auto doc = json_read::parse(c.text, c.limits);
        EXPECT_EQ(doc.has_value(), c.valid) << c.what;
    }
}

TEST(JsonRead, KeepsTheOrderOfMembers) {
    const auto doc = json_read::parse(R"({"z":1,"a":{"y":2,"b":3}})", {.max_bytes = 100});
    ASSERT_TRUE(doc);
    // An object sorted by key would write "a" before "z".
    EXPECT_EQ(doc->dump(), R"({"z":1,"a":{"y":2,"b":3}})");
}

TEST(JsonRead, HugeNumbersAreInvalidOrInfinitiesAsAsked) {
    struct Case {
        const char* what;
        std::string text;
        const char* invalid_mode;   // the document's dump, or nullptr when it reads as invalid
        const char* infinity_mode;  // the same, with infinities shown as "inf"/"-inf"
    };
    // The value decides, not the exponent alone: 0.0001e310 is 1e306 and fits a double, while 400
    // nines have no exponent and do not fit. Too small is not huge, so 1e-400 reads as 0.0 in both
    // modes. The trailing comma in the last row stays an error even when infinities are allowed.
    const Case cases[] = {
        {.what = "a positive exponent", .text = R"({"x":1e400,"y":2})", .invalid_mode = nullptr, .infinity_mode = R"({"x":inf,"y":2})"},
        {.what = "a negative one", .text = R"([-1.5E+309, 3])", .invalid_mode = nullptr, .infinity_mode = "[-inf,3]"},
        {.what = "four hundred digits", .text = "[" + std::string(400, '9') + "]", .invalid_mode = nullptr, .infinity_mode = "[inf]"},
        {.what = "leading fraction zeros keep it in range", .text = "[0.0001e310]", .invalid_mode = "[1e+306]", .infinity_mode = "[1e+306]"},
        {.what = "a tiny number reads as the library reads it", .text = "[1e-400]", .invalid_mode = "[0.0]", .infinity_mode = "[0.0]"},
        {.what = "the largest double", .text = "[1.7976931348623157e308]", .invalid_mode = "[1.7976931348623157e+308]", .infinity_mode = "[1.7976931348623157e+308]"},
        {.what = "numbers inside strings are text", .text = R"(["1e400", 1e400, 7])", .invalid_mode = nullptr, .infinity_mode = R"(["1e400",inf,7])"},
        {.what = "several, in order", .text = "[1, 1e999, 2, -1e999, 3.5]", .invalid_mode = nullptr, .infinity_mode = "[1,inf,2,-inf,3.5]"},
        {.what = "a huge exponent", .text = "[1e99999999999999999999]", .invalid_mode = nullptr, .infinity_mode = "[inf]"},
        {.what = "still invalid JSON", .text = "[1e400,]", .invalid_mode = nullptr, .infinity_mode = nullptr},
    };
    // The library writes infinities as null; show them by sign instead.
    const auto show = [](const json_read::Json& doc) {
        std::string out;
        // A lambda cannot call itself by name, so it is handed itself as `self`; the stated void
        // return type is needed for the recursive calls to compile.
        const auto walk = [&](auto&& self, const json_read::Json& v) -> void {
            // Infinities are caught before the last branch, where dump() would lose their sign.
            if (v.is_number_float() && std::isinf(v.get<double>())) {
                out += v.get<double>() > 0 ? "inf" : "-inf";
            } else if (v.is_array()) {
                out += '[';
                for (std::size_t i = 0; i < v.size(); ++i) {
                    // Commas without spaces match the library's compact dump, since the result is
                    // compared as a whole string.
                    if (i) out += ',';
                    self(self, v[i]);
                }
                out += ']';
            } else if (v.is_object()) {
                out += '{';
                bool first = true;
                for (const auto& [k, e] : v.items()) {
                    if (!first) out += ',';
                    first = false;
                    // Dumping the key as a JSON string gives it its quotes and escapes.
                    out += json_read::Json(k).dump() + ":";
                    self(self, e);
                }
                out += '}';
            } else {
                // Strings, integers and finite numbers are written by the library, so the text
                // "1e400" keeps its quotes and cannot be confused with inf.
                out += v.dump();
            }
        };
        walk(walk, doc);
        return out;
    };
    for (const Case& c : cases) {
        // Every row runs in both modes, so a row without huge numbers also shows that the mode
        // leaves ordinary values alone.
        for (const auto mode : {HugeNumbers::invalid, HugeNumbers::infinity}) {
            const char* want = mode == HugeNumbers::invalid ? c.invalid_mode : c.infinity_mode;
            const auto doc = json_read::parse(c.text, {.max_bytes = 1000}, mode);
            if (!want) {
                EXPECT_FALSE(doc) << c.what << (mode == HugeNumbers::invalid ? " (invalid mode)" : " (infinity mode)");
            } else {
                // The next line dereferences the document, so a missing one has to end the test
                // here.
                ASSERT_TRUE(doc) << c.what;
                EXPECT_EQ(show(*doc), want) << c.what;
            }
        }
    }
}

}  // namespace
