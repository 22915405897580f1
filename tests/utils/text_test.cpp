// Checks against Python 3.11: every expected text below was produced by Python
// itself (repr, format, str.format) for the same values.
#include "utils/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <variant>
#include <vector>

namespace {

using text::FormatError;
using text::Params;
using text::Value;
using None = std::monostate;

const double INF = std::numeric_limits<double>::infinity();
const double QNAN = std::numeric_limits<double>::quiet_NaN();

Value S(const char* s) { return std::string(s); }

// What a call gave, as one comparable text: the result, or "FormatError".
template <typename F>
std::string outcome(F&& call) {
    try {
        return "returned \"" + call() + "\"";
    } catch (const FormatError&) {
        return "FormatError";
    }
}

TEST(TextRepr, FloatsAsPython) {
    struct Case {
        double value;
        const char* expected;
    };
    const Case cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {2.0, "2.0"},
        {0.1, "0.1"},
        {0.30000000000000004, "0.30000000000000004"},
        {0.3333333333333333, "0.3333333333333333"},
        {-1.5, "-1.5"},
        {1000000000000000.0, "1000000000000000.0"},
        {1e+16, "1e+16"},
        {9999999999999998.0, "9999999999999998.0"},
        {1.2345678901234568e+17, "1.2345678901234568e+17"},
        {1e+22, "1e+22"},
        {0.0001, "0.0001"},
        {1e-05, "1e-05"},
        {0.00012345, "0.00012345"},
        {2.5e-05, "2.5e-05"},
        {1.7976931348623157e+308, "1.7976931348623157e+308"},
        {5e-324, "5e-324"},
        {2.2250738585072014e-308, "2.2250738585072014e-308"},
        {INF, "inf"},
        {-INF, "-inf"},
        {QNAN, "nan"},
        {-QNAN, "nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected, text::repr(c.value));
    }
}

TEST(TextRepr, TextQuotedAndEscapedAsPython) {
    struct Case {
        const char* value;
        const char* expected;
    };
    const Case cases[] = {
        {"", "''"},
        {"abc", "'abc'"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"it's \"x\"", "'it\\'s \"x\"'"},
        {"back\\slash", "'back\\\\slash'"},
        {"line\nbreak", "'line\\nbreak'"},
        {"tab\there", "'tab\\there'"},
        {"cr\r", "'cr\\r'"},
        {"bell\007", "'bell\\x07'"},
        {"del\177", "'del\\x7f'"},
        {"é", "'é'"},
        {"naïve café", "'naïve café'"},
        {"😀", "'😀'"},
        {"中文", "'中文'"},
        {"\302\240", "'\\xa0'"},
        {"\302\255", "'\\xad'"},
        {"a\342\200\215b", "'a\\u200db'"},
        {"\342\200\250", "'\\u2028'"},
        {"\363\240\200\201", "'\\U000e0001'"},
        {"\315\270", "'\\u0378'"},
        {"bad\377", "'bad\\udcff'"},
        {"\303(", "'\\udcc3('"},
        // Not UTF-8: an encoded surrogate, an overlong form, beyond U+10FFFF, cut short.
        {"\355\240\200", "'\\udced\\udca0\\udc80'"},
        {"\300\257", "'\\udcc0\\udcaf'"},
        {"\364\220\200\200", "'\\udcf4\\udc90\\udc80\\udc80'"},
        {"\342\202", "'\\udce2\\udc82'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(c.expected, text::repr(std::string_view(c.value)));
    }
    // An embedded NUL is part of the text, not its end.
    EXPECT_EQ("'a\\x00b'", text::repr(std::string_view("a\0b", 3)));
}

TEST(TextStr, EachKindOfValue) {
    struct Case {
        Value value;
        const char* expected;
    };
    const Case cases[] = {
        {None{}, "None"},
        {true, "True"},
        {false, "False"},
        {0LL, "0"},
        {-42LL, "-42"},
        {LLONG_MIN, "-9223372036854775808"},
        {2.0, "2.0"},
        {1e16, "1e+16"},
        {0.25, "0.25"},
        {S("plain text"), "plain text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(c.expected, text::str(c.value));
    }
}

TEST(TextFormatValue, SpecsAsPython) {
    struct Case {
        Value value;
        const char* spec;
        const char* expected;
    };
    const Case cases[] = {
        {1234567LL, "", "1234567"},
        {1234567LL, ",", "1,234,567"},
        {1234567LL, "_", "1_234_567"},
        {-1234567LL, "015,", "-00,001,234,567"},
        {1234LL, "08,", "0,001,234"},
        {1234LL, "010,", "00,001,234"},
        {1234LL, "0=10,", "00,001,234"},
        {1234LL, "x=10,", "xxxxx1,234"},
        {42LL, "5", "   42"},
        {42LL, "<5", "42   "},
        {42LL, "^6", "  42  "},
        {42LL, "*^7", "**42***"},
        {-42LL, "=8", "-     42"},
        {-42LL, "08", "-0000042"},
        {42LL, "+", "+42"},
        {42LL, " ", " 42"},
        {-42LL, " ", "-42"},
        {42LL, "+d", "+42"},
        {0LL, "05d", "00000"},
        {5LL, "<010", "5000000000"},
        {5LL, "x<05", "5xxxx"},
        {42LL, "#d", "42"},
        {1234LL, "٥", " 1234"},
        {7LL, "é>4", "ééé7"},
        {7LL, "😀^4", "😀7😀😀"},
        {42LL, "f", "42.000000"},
        {42LL, ".2f", "42.00"},
        {42LL, "%", "4200.000000%"},
        {42LL, "e", "4.200000e+01"},
        {9223372036854775807LL, "", "9223372036854775807"},
        {LLONG_MIN, ",", "-9,223,372,036,854,775,808"},
        {LLONG_MIN, "e", "-9.223372e+18"},
        {true, "", "True"},
        {false, "", "False"},
        {true, "5", "    1"},
        {true, "d", "1"},
        {false, "+", "+0"},
        {true, ".1f", "1.0"},
        {1.0, "", "1.0"},
        {2.0, ".2f", "2.00"},
        {0.125, ".2f", "0.12"},
        {0.375, ".2f", "0.38"},
        {2.675, ".2f", "2.67"},
        {0.5, ".0f", "0"},
        {2.5, ".0f", "2"},
        {3.5, ".0f", "4"},
        {1.0, ".3", "1.0"},
        {1234.5, ".3", "1.23e+03"},
        {100.0, ".3", "1e+02"},
        {0.0001, ".3", "0.0001"},
        {1.5, ".0", "2e+00"},
        {1e-05, "", "1e-05"},
        {1e+16, "", "1e+16"},
        {1234567.891, ",.2f", "1,234,567.89"},
        {1234567.0, ",", "1,234,567.0"},
        {1e+16, ",", "1e+16"},
        {12345.678, "_.1f", "12_345.7"},
        {1234.5, "012,.1f", "00,001,234.5"},
        {-0.0, "", "-0.0"},
        {-0.0, ".1f", "-0.0"},
        {-0.0, "z.1f", "0.0"},
        {-0.0001, ".2f", "-0.00"},
        {-0.0001, "z.2f", "0.00"},
        {-1e-300, "z.2e", "-1.00e-300"},
        {3.14159, "f", "3.141590"},
        {3.14159, "10.3f", "     3.142"},
        {3.14159, "<10.3f", "3.142     "},
        {3.14159, "^10.3f", "  3.142   "},
        {-3.14159, "010.3f", "-00003.142"},
        {3.14159, "+.2f", "+3.14"},
        {3.14159, " .2f", " 3.14"},
        {1.0, "#.0f", "1."},
        {1.0, "#.0e", "1.e+00"},
        {1.0, "#g", "1.00000"},
        {1.5, "e", "1.500000e+00"},
        {1.5, ".2E", "1.50E+00"},
        {1234.5, "g", "1234.5"},
        {1e-05, "g", "1e-05"},
        {1e+16, "g", "1e+16"},
        {1e+16, ".20g", "10000000000000000"},
        {0.25, "%", "25.000000%"},
        {0.256, ".1%", "25.6%"},
        {1e+300, ".3g", "1e+300"},
        {1e+300, "f", "1000000000000000052504760255204420248704468581108159154915854115511802457988908195786371375080447864043704443832883878176942523235360430575644792184786706982848387200926575803737830233794788090059368953234970799945081119038967640880074652742780142494579258788820056842838115669472196386865459400540160.000000"},
        {5e-324, ".3e", "4.941e-324"},
        {INF, "", "inf"},
        {INF, "f", "inf"},
        {INF, "F", "INF"},
        {-INF, "010", "-000000inf"},
        {QNAN, "+", "+nan"},
        {-QNAN, "E", "NAN"},
        {INF, "%", "inf%"},
        {1.5, "08.2f", "00001.50"},
        {-1.5, "+08.2f", "-0001.50"},
        {1.5, "*<8", "1.5*****"},
        {S("abc"), "", "abc"},
        {S("abc"), "5", "abc  "},
        {S("abc"), ">5", "  abc"},
        {S("abc"), "^6", " abc  "},
        {S("abc"), "*^7", "**abc**"},
        {S("héllo"), "8", "héllo   "},
        {S("héllo"), ">8", "   héllo"},
        {S("héllo"), ".2", "hé"},
        {S("😀"), "😀^5", "😀😀😀😀😀"},
        {S("abc"), "05", "abc00"},
        {S("abc"), ".0", ""},
        {S("abcdef"), ">4.2", "  ab"},
        {S("abc"), "s", "abc"},
        {S(""), "3", "   "},
        {S("ab"), "<<4", "ab<<"},
        {S("bad\377"), "5", "bad\377 "},
        {None{}, "", "None"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("value ") + text::str(c.value) + ", spec '" + c.spec + "'");
        EXPECT_EQ(std::string("returned \"") + c.expected + "\"",
                  outcome([&] { return text::format_value(c.value, c.spec); }));
    }
}

TEST(TextFormatValue, SpecsPythonRejects) {
    struct Case {
        Value value;
        const char* spec;
    };
    const Case cases[] = {
        {1.5, "d"},  // ValueError: Unknown format code 'd' for object of type 'float'
        {42LL, ".2"},  // ValueError: Precision not allowed in integer format specifier
        {42LL, ".2d"},  // ValueError: Precision not allowed in integer format specifier
        {42LL, "s"},  // ValueError: Unknown format code 's' for object of type 'int'
        {1.5, "s"},  // ValueError: Unknown format code 's' for object of type 'float'
        {true, "s"},  // ValueError: Unknown format code 's' for object of type 'bool'
        {None{}, "5"},  // TypeError: unsupported format string passed to NoneType.__format__
        {None{}, "s"},  // TypeError: unsupported format string passed to NoneType.__format__
        {S("abc"), "d"},  // ValueError: Unknown format code 'd' for object of type 'str'
        {S("abc"), "+"},  // ValueError: Sign not allowed in string format specifier
        {S("abc"), " "},  // ValueError: Space not allowed in string format specifier
        {S("abc"), "=5"},  // ValueError: '=' alignment not allowed in string format specifier
        {S("abc"), "#"},  // ValueError: Alternate form (#) not allowed in string format specifier
        {S("abc"), "z"},  // ValueError: Negative zero coercion (z) not allowed in string format specifier
        {S("abc"), ","},  // ValueError: Cannot specify ',' with 's'.
        {42LL, "z"},  // ValueError: Negative zero coercion (z) not allowed in integer format specifier
        {1.5, "."},  // ValueError: Format specifier missing precision
        {42LL, ",_"},  // ValueError: Cannot specify both ',' and '_'.
        {42LL, "_,"},  // ValueError: Cannot specify both ',' and '_'.
        {42LL, "5q"},  // ValueError: Unknown format code 'q' for object of type 'int'
        {42LL, "abc"},  // ValueError: Invalid format specifier 'abc' for object of type 'int'
        {1.5, ",s"},  // ValueError: Cannot specify ',' with 's'.
        {1.5, "é"},  // ValueError: Unknown format code '\xe9' for object of type 'float'
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("value ") + text::str(c.value) + ", spec '" + c.spec + "'");
        EXPECT_EQ("FormatError", outcome([&] { return text::format_value(c.value, c.spec); }));
    }
}

// Where we knowingly refuse what Python would do: presentation types no text
// of ours uses, attribute and index access, and fields wider than the cap.
TEST(TextFormatValue, RefusedOnPurpose) {
    struct Case {
        Value value;
        const char* spec;
    };
    const Case cases[] = {
        {255LL, "x"}, {255LL, "X"}, {255LL, "o"}, {255LL, "b"}, {65LL, "c"}, {255LL, "n"}, {1.5, "n"},
        {S("a"), "10001"}, {1.5, ".10001f"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("value ") + text::str(c.value) + ", spec '" + c.spec + "'");
        EXPECT_EQ("FormatError", outcome([&] { return text::format_value(c.value, c.spec); }));
    }
    const Params params{{"name", S("Ann")}};
    EXPECT_EQ("FormatError", outcome([&] { return text::format("{name[0]}", params); }));
    EXPECT_EQ("FormatError", outcome([&] { return text::format("{name.upper}", params); }));
}

TEST(TextFormatValue, CapIsInclusive) {
    EXPECT_EQ(static_cast<std::size_t>(text::MAX_FIELD_NUMBER), text::format_value(S("a"), "10000").size());
    const std::string wide = text::format_value(1.0, ".10000f");
    EXPECT_EQ(static_cast<std::size_t>(text::MAX_FIELD_NUMBER) + 2, wide.size());
    EXPECT_EQ("1.000", wide.substr(0, 5));
}

const Params& template_params() {
    static const Params params{
        {"name", S("Ann")}, {"count", 3LL}, {"x", 2.5}, {"flag", true}, {"none", None{}}, {"w", 8LL},
        {"fill", S("*")}, {"label", S("Fire")}, {"key", S("F1")}, {"city", S("Zürich")}, {"empty", S("")},
        // Named like positional fields: Python still treats {0} and {} as positional.
        {"0", 1LL}, {"", 2LL},
    };
    return params;
}

TEST(TextFormat, TemplatesAsPython) {
    struct Case {
        const char* tmpl;
        const char* expected;
    };
    const Case cases[] = {
        {"", ""},
        {"no fields", "no fields"},
        {"Hello {name}.", "Hello Ann."},
        {"{count} zombies in your swarm.", "3 zombies in your swarm."},
        {"{x}", "2.5"},
        {"{none}", "None"},
        {"{flag}", "True"},
        {"{{literal}} {name}", "{literal} Ann"},
        {"}}{{", "}{"},
        {"{{{name}}}", "{Ann}"},
        {"{name!r}", "'Ann'"},
        {"{name!s}", "Ann"},
        {"{city!a}", "'Z\\xfcrich'"},
        {"{city!r:>10}", "  'Zürich'"},
        {"{x!r}", "2.5"},
        {"{none!r}", "None"},
        {"{count!r:>4}", "   3"},
        {"{name:>{w}}", "     Ann"},
        {"{x:{w}.2f}", "    2.50"},
        {"{name:{fill}^{w}}", "**Ann***"},
        {"{label}: {key}.", "Fire: F1."},
        {"{count}{count}", "33"},
        {"{count:d}|{count:5d}|{count:<5}|", "3|    3|3    |"},
        {"{city:_^10}", "__Zürich__"},
        {"{name:{w}{empty}}", "Ann     "},
        {"ünï {name} cödé", "ünï Ann cödé"},
        {"\377{name}\376", "\377Ann\376"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tmpl);
        EXPECT_EQ(std::string("returned \"") + c.expected + "\"",
                  outcome([&] { return text::format(c.tmpl, template_params()); }));
    }
}

TEST(TextFormat, TemplatesPythonRejects) {
    const char* const cases[] = {
        "{missing}",  // KeyError: 'missing'
        "{}",  // IndexError: Replacement index 0 out of range for positional args tuple
        "{0}",  // IndexError: Replacement index 0 out of range for positional args tuple
        "{٣}",  // IndexError: Replacement index 3 out of range for positional args tuple
        "{",  // ValueError: Single '{' encountered in format string
        "}",  // ValueError: Single '}' encountered in format string
        "a}b",  // ValueError: Single '}' encountered in format string
        "{name",  // ValueError: expected '}' before end of string
        "{name}}",  // ValueError: Single '}' encountered in format string
        "{name!}",  // ValueError: unmatched '{' in format spec
        "{name!x}",  // ValueError: Unknown conversion specifier x
        "{name!r",  // ValueError: unmatched '{' in format spec
        "{name!rs}",  // ValueError: expected ':' after conversion specifier
        "{name:",  // ValueError: unmatched '{' in format spec
        "{na{me}",  // ValueError: unexpected '{' in field name
        "{name:{w:{w}}}",  // ValueError: Max string recursion exceeded
        "{name:{w:{empty}}}",  // ValueError: Max string recursion exceeded
        "{name:d}",  // ValueError: Unknown format code 'd' for object of type 'str'
        "{count:s}",  // ValueError: Unknown format code 's' for object of type 'int'
        "{none:5}",  // TypeError: unsupported format string passed to NoneType.__format__
        "{x:{missing}}",  // KeyError: 'missing'
        "{name[0}",  // ValueError: expected '}' before end of string
    };
    for (const char* tmpl : cases) {
        SCOPED_TRACE(tmpl);
        EXPECT_EQ("FormatError", outcome([&] { return text::format(tmpl, template_params()); }));
    }
}

TEST(TextFormat, FirstOfTwoParamsWithOneNameWins) {
    const Params params{{"n", 1LL}, {"n", 2LL}};
    EXPECT_EQ("1", text::format("{n}", params));
    ASSERT_NE(nullptr, text::find(params, "n"));
    EXPECT_EQ(nullptr, text::find(params, "m"));
}

// A template filled from many parameters (a server's text may bring tens of thousands) finds each by
// name as it does among a few: fields in any order, a name given twice takes its first value, a
// name not given raises, names inside a spec are found too. Each count is filled against the same
// template built from a plain search of the parameters.
TEST(TextFormat, ManyParametersAreFoundByNameAsAFewAre) {
    for (const int count : {1, 2, 16, 17, 40, 5000}) {
        SCOPED_TRACE(count);
        Params params;
        for (int i = 0; i < count; ++i) params.push_back({"p" + std::to_string(i), static_cast<long long>(i)});
        params.push_back({"p0", S("second p0")});  // the first "p0" wins
        params.push_back({"w", 4LL});
        std::mt19937 rng(static_cast<unsigned>(count));
        std::string tmpl, expected;
        for (int k = 0; k < 2 * count; ++k) {
            const int i = static_cast<int>(rng() % static_cast<unsigned>(count));
            tmpl += k % 3 ? "{p" + std::to_string(i) + "}," : "{p" + std::to_string(i) + ":>{w}}|";
            const std::string value = std::to_string(i);
            expected += k % 3 ? value + "," : std::string(4 - std::min<std::size_t>(4, value.size()), ' ') + value + "|";
        }
        EXPECT_EQ("returned \"" + expected + "\"", outcome([&] { return text::format(tmpl, params); }));
        EXPECT_EQ("FormatError", outcome([&] { return text::format(tmpl + "{p" + std::to_string(count) + "}", params); }));
        EXPECT_EQ("FormatError", outcome([&] { return text::format("{p0:{q}}", params); }));
        EXPECT_EQ("returned \"0\"", outcome([&] { return text::format("{p0}", params); }));
    }
}

// A template from the server may repeat a long argument or a wide field in every field: what it makes is
// cut at MAX_FORMATTED_BYTES, at the last whole character, and the template is read no further. Each row
// that repeats a field over a long argument would read that argument in every field (a megabyte, tens of
// thousands of times) if the bound or the reuse of a conversion failed: such a row does not finish.
TEST(TextFormat, TextsGrowingPastTheBoundAreCutAtAWholeCharacter) {
    constexpr std::size_t MAX = text::MAX_FORMATTED_BYTES;
    const std::string megabyte(1 << 20, 'x');
    const auto repeated = [](const std::string& field, std::size_t times) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i) out += field;
        return out;
    };
    std::string accents;  // "é" (two bytes) over and over, so the bound falls inside one
    for (std::size_t i = 0; i < MAX; ++i) accents += "\xc3\xa9";
    struct Case {
        const char* what;
        std::string tmpl;
        Params params;
        std::size_t size;  // of the text made
        bool cut;
        std::string starts;  // what the text starts with
    };
    const std::vector<Case> cases = {
        {"a short text", "{a}!", {{"a", S("hi")}}, 3, false, "hi!"},
        {"exactly the bound", "{a}", {{"a", std::string(MAX, 'y')}}, MAX, false, "yyy"},
        {"one byte past the bound", "{a}z", {{"a", std::string(MAX, 'y')}}, MAX, true, "yyy"},
        {"one long argument repeated", repeated("{a}", 400), {{"a", megabyte}}, MAX, true, "xxx"},
        {"a wide field repeated", repeated("{a:>10000}", 4000), {{"a", S("a")}}, MAX, true, "         "},
        {"a wide number repeated", repeated("{n:>10000}", 4000), {{"n", 7LL}}, MAX, true, "         "},
        {"one character of a long argument, again and again", repeated("{a:.1}", 100000), {{"a", megabyte}}, MAX,
         true, "xxx"},
        {"a long argument quoted, one character shown", repeated("{a!r:.1}", 100000), {{"a", megabyte}}, MAX, true,
         "'''"},
        {"a cut inside a character", "x{a}", {{"a", accents}}, MAX - 1, true, "x\xc3\xa9"},
        {"a broken template past the cut is not read", "{a}{", {{"a", megabyte}}, MAX, true, "xxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool cut = !c.cut;
        const std::string out = text::format(c.tmpl, c.params, &cut);
        EXPECT_EQ(out.size(), c.size);
        EXPECT_EQ(cut, c.cut);
        EXPECT_TRUE(out.starts_with(c.starts)) << out.substr(0, 20);
        EXPECT_TRUE(text::is_valid_utf8(out));
    }
}

// Where a text may be cut: never inside a valid character; bytes that are not UTF-8 are characters of
// their own.
TEST(TextFormat, WholePrefixEndsBetweenCharacters) {
    struct Case {
        const char* what;
        std::string s;
        std::size_t n;
        std::size_t expected;
    };
    const std::vector<Case> cases = {
        {"ASCII", "abcdef", 3, 3},
        {"past the end", "abc", 10, 3},
        {"inside a two-byte character", "a\xc3\xa9" "b", 2, 1},
        {"after a two-byte character", "a\xc3\xa9" "b", 3, 3},
        {"inside a four-byte character, one byte in", "\xf0\x9f\x98\x80!", 1, 0},
        {"inside a four-byte character, three bytes in", "\xf0\x9f\x98\x80!", 3, 0},
        {"after a four-byte character", "\xf0\x9f\x98\x80!", 4, 4},
        {"between stray continuation bytes", "\x80\x80\x80\x80", 2, 2},
        {"inside a broken sequence", "\xc3" "a", 1, 1},
    };
    for (const Case& c : cases) EXPECT_EQ(text::whole_prefix(c.s, c.n), c.expected) << c.what;
}

// Whatever the template, format returns or raises FormatError, and text with
// no braces comes back as it went in.
TEST(TextFormat, RandomTemplatesNeverEscape) {
    const Params params{
        {"a", S("x\xc3\xa9")}, {"b", 7LL}, {"c", -2.5}, {"d", true}, {"e", None{}}, {"w", 3LL}, {"", 1LL},
    };
    static constexpr char ALPHABET[] = "{}{}{}!:rsa.[]<>^=+- z#0123456789,_dfFeEgG%xabcdew\xc3\xa9\xff";
    std::mt19937 rng(20240611);
    std::uniform_int_distribution<int> length(0, 24);
    std::uniform_int_distribution<int> any_byte(0, 255);
    std::uniform_int_distribution<std::size_t> pick(0, sizeof ALPHABET - 2);
    int filled = 0;
    for (int round = 0; round < 6000; ++round) {
        std::string tmpl;
        const int n = length(rng);
        for (int k = 0; k < n; ++k)
            tmpl += round % 2 ? static_cast<char>(any_byte(rng)) : ALPHABET[pick(rng)];
        try {
            const std::string out = text::format(tmpl, params);
            ++filled;
            if (tmpl.find_first_of("{}") == std::string::npos) {
                EXPECT_EQ(tmpl, out);
            }
        } catch (const FormatError&) {
            // Refusing a template is an answer: only another exception, or a crash, is a fault.
        }
    }
    EXPECT_GT(filled, 0);
}

}  // namespace
