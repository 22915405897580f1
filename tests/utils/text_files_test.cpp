#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "utils/text.h"

namespace {

TEST(PlayerFileText, InvalidUtf8ReadsAsReplacementCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "plain"},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
        {"caf\xE9", "caf\xEF\xBF\xBD"},
        // A broken sequence's valid beginning is one replacement; the next byte starts afresh.
        {"\xE2\x82" "A", "\xEF\xBF\xBD" "A"},
        {"\xE2\x82", "\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xEF\xBB\xBFhead", "\xEF\xBB\xBFhead"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(text::decode_utf8_replace(in), out) << text::repr(in);
}

TEST(PlayerFileText, SplitsAtEveryLineEnd) {
    using V = std::vector<std::string>;
    EXPECT_EQ(text::split_lines("a\nb\r\nc\rd"), (V{"a", "b", "c", "d"}));
    EXPECT_EQ(text::split_lines("a\n"), (V{"a"}));
    EXPECT_EQ(text::split_lines("a\n\n"), (V{"a", ""}));
    EXPECT_EQ(text::split_lines("\r\n\r"), (V{"", ""}));
    EXPECT_EQ(text::split_lines(""), V{});
    EXPECT_EQ(text::split_lines("a\fb"), (V{"a\fb"}));
}

TEST(PlayerFileText, StripAndLowerAsPython) {
    EXPECT_EQ(text::strip(" \t a b \r\n"), "a b");
    EXPECT_EQ(text::strip("\xC2\xA0x\xE3\x80\x80"), "x");
    EXPECT_EQ(text::rstrip("  x  "), "  x");
    EXPECT_EQ(text::strip("\xE9 "), "\xE9");
    EXPECT_EQ(text::lower("Fire WEAPON"), "fire weapon");
    EXPECT_EQ(text::lower("\xC3\x84RGER"), "\xC3\xA4rger");
    EXPECT_EQ(text::lower("Bad\xE9"), "bad\xE9");
}

}  // namespace
