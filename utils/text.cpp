/*
 * Fills "{name}" templates by the rules of Python's str.format, writes values as Python's str and
 * repr do, and holds the UTF-8 helpers that other text work needs. `format` sets up the state of
 * one call and `render` cuts the template into literal text and fields; `render_field` finds the
 * value, converts it, expands fields inside its spec through `render` again, and hands it on to be
 * formatted. A spec is parsed into a `Spec`; a float becomes a `DigitString`, `lay_out` places its
 * point and exponent, and `fill_number` adds sign, grouping and padding. Decoding rests on
 * `strict_step`, and its callers differ in what they make of invalid bytes. Bad templates and
 * specs raise FormatError, and only the locale object outlives a call.
 */
#include "utils/text.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace text {
namespace {

// Fields nested inside a spec go one level deep, as in Python: "{a:{b}}" works,
// "{a:{b:{c}}}" raises.
constexpr int MAX_NESTING = 2;

// Room for a double written out in full: 309 integer digits, sign, point and
// exponent, on top of the requested precision.
constexpr std::size_t DOUBLE_TEXT_ROOM = 340;

// ---------------------------------------------------------------- UTF-8 --

// A byte that does not start a valid UTF-8 sequence reads as the lone surrogate
// U+DC00 + byte, as Python's "surrogateescape" reads it: one character, shown
// by repr as \udcXX, written back out as the same byte.
constexpr char32_t ESCAPED_BYTE_BASE = 0xDC00;

// The tolerant reading of one character: `len` is the number of bytes it takes up in the text, so
// a loop that adds it to its index moves on even over bytes that are not UTF-8.
struct Decoded {
    char32_t cp;
    std::size_t len;
};

// One step of strict UTF-8 decoding at i: the code point and its length, or, for an invalid
// sequence, ok = false and the length of its longest valid beginning (at least one byte).
struct Step {
    // 0 when `ok` is false; each caller decides what stands for the invalid bytes.
    char32_t cp;
    // At least 1 even for an invalid sequence, which is what ends the loops that step through a
    // text by it.
    std::size_t len;
    bool ok;
};

// Needs i < s.size(). The first byte settles how many bytes follow and which range the second may
// have; checking that range is enough to refuse overlong forms, surrogates and values above
// U+10FFFF, so the finished code point needs no test. E2 82 AC starts with cp = 2, grows to 0x82
// and ends as 0x20AC.
Step strict_step(std::string_view s, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) return {b0, 1, true};
    std::size_t need = 0;
    char32_t cp = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    // C0 and C1 are left out: with them a two-byte sequence could only spell a value below 0x80,
    // which has a one-byte form.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
        cp = b0 & 0x1Fu;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        cp = b0 & 0x0Fu;
        // E0 with a second byte below A0 would spell a value under 0x800, which fits in two bytes.
        if (b0 == 0xE0) lo = 0xA0;
        // ED followed by A0 or more would be U+D800 to U+DFFF, the surrogates. `decode_at` relies
        // on their refusal: it uses some of them to stand for invalid bytes.
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        cp = b0 & 0x07u;
        // F0 with less than 90 would be a value under 0x10000 written too long; F4 with more than
        // 8F would go beyond U+10FFFF.
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        // A continuation byte with no start before it, C0, C1, or F5 and above: none can begin a
        // character, so it is invalid alone.
        return {0, 1, false};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        // The text ends inside the sequence. The k bytes read so far were all fitting, so they
        // count as one invalid piece: E2 82 at the end gives length 2.
        if (i + k >= s.size()) return {0, k, false};
        const auto b = static_cast<unsigned char>(s[i + k]);
        const bool fits = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
        // The byte that does not fit is left out of the length, because it may start a character
        // of its own: E2 41 gives length 1, and the next step reads the letter A.
        if (!fits) return {0, k, false};
        cp = (cp << 6) | (b & 0x3Fu);
    }
    return {cp, need + 1, true};
}

Decoded decode_at(std::string_view s, std::size_t i) {
    const Step st = strict_step(s, i);
    if (st.ok) return {st.cp, st.len};
    return {ESCAPED_BYTE_BASE + static_cast<unsigned char>(s[i]), 1};
}

// The first `limit` code points of s at most: how many there are and their length in bytes. Only they are
// read, so a long text costs what is taken of it.
struct Prefix {
    std::size_t code_points;
    std::size_t bytes;
};
// Cutting s at `bytes` does not split a valid character, since whole steps are added. For a text
// of a two-byte letter and a digit, a limit of 1 gives one code point and 2 bytes. An invalid byte
// counts as a character.
Prefix prefix_of(std::string_view s, std::size_t limit) {
    Prefix p{0, 0};
    for (; p.bytes < s.size() && p.code_points < limit; ++p.code_points) p.bytes += decode_at(s, p.bytes).len;
    return p;
}

// The piece is a string and not a char because a fill character may take several bytes. A count of
// zero or less adds nothing.
void append_repeated(std::string& out, std::string_view piece, long count) {
    for (long k = 0; k < count; ++k) out += piece;
}

// ------------------------------------------------------ Unicode tables --

struct Range {
    // Both ends belong to the range. The binary search in `is_printable` needs the table sorted
    // and its ranges apart from each other.
    char32_t first;
    char32_t last;
};

// Code points Python 3.11 (Unicode 14.0) does not count as printable: the
// categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs other than the space.
constexpr Range NON_PRINTABLE[] = {
    {0x0, 0x1F}, {0x7F, 0xA0}, {0xAD, 0xAD}, {0x378, 0x379}, {0x380, 0x383}, {0x38B, 0x38B},
    {0x38D, 0x38D}, {0x3A2, 0x3A2}, {0x530, 0x530}, {0x557, 0x558}, {0x58B, 0x58C}, {0x590, 0x590},
    {0x5C8, 0x5CF}, {0x5EB, 0x5EE}, {0x5F5, 0x605}, {0x61C, 0x61C}, {0x6DD, 0x6DD}, {0x70E, 0x70F},
    {0x74B, 0x74C}, {0x7B2, 0x7BF}, {0x7FB, 0x7FC}, {0x82E, 0x82F}, {0x83F, 0x83F}, {0x85C, 0x85D},
    {0x85F, 0x85F}, {0x86B, 0x86F}, {0x88F, 0x897}, {0x8E2, 0x8E2}, {0x984, 0x984}, {0x98D, 0x98E},
    {0x991, 0x992}, {0x9A9, 0x9A9}, {0x9B1, 0x9B1}, {0x9B3, 0x9B5}, {0x9BA, 0x9BB}, {0x9C5, 0x9C6},
    {0x9C9, 0x9CA}, {0x9CF, 0x9D6}, {0x9D8, 0x9DB}, {0x9DE, 0x9DE}, {0x9E4, 0x9E5}, {0x9FF, 0xA00},
    {0xA04, 0xA04}, {0xA0B, 0xA0E}, {0xA11, 0xA12}, {0xA29, 0xA29}, {0xA31, 0xA31}, {0xA34, 0xA34},
    {0xA37, 0xA37}, {0xA3A, 0xA3B}, {0xA3D, 0xA3D}, {0xA43, 0xA46}, {0xA49, 0xA4A}, {0xA4E, 0xA50},
    {0xA52, 0xA58}, {0xA5D, 0xA5D}, {0xA5F, 0xA65}, {0xA77, 0xA80}, {0xA84, 0xA84}, {0xA8E, 0xA8E},
    {0xA92, 0xA92}, {0xAA9, 0xAA9}, {0xAB1, 0xAB1}, {0xAB4, 0xAB4}, {0xABA, 0xABB}, {0xAC6, 0xAC6},
    {0xACA, 0xACA}, {0xACE, 0xACF}, {0xAD1, 0xADF}, {0xAE4, 0xAE5}, {0xAF2, 0xAF8}, {0xB00, 0xB00},
    {0xB04, 0xB04}, {0xB0D, 0xB0E}, {0xB11, 0xB12}, {0xB29, 0xB29}, {0xB31, 0xB31}, {0xB34, 0xB34},
    {0xB3A, 0xB3B}, {0xB45, 0xB46}, {0xB49, 0xB4A}, {0xB4E, 0xB54}, {0xB58, 0xB5B}, {0xB5E, 0xB5E},
    {0xB64, 0xB65}, {0xB78, 0xB81}, {0xB84, 0xB84}, {0xB8B, 0xB8D}, {0xB91, 0xB91}, {0xB96, 0xB98},
    {0xB9B, 0xB9B}, {0xB9D, 0xB9D}, {0xBA0, 0xBA2}, {0xBA5, 0xBA7}, {0xBAB, 0xBAD}, {0xBBA, 0xBBD},
    {0xBC3, 0xBC5}, {0xBC9, 0xBC9}, {0xBCE, 0xBCF}, {0xBD1, 0xBD6}, {0xBD8, 0xBE5}, {0xBFB, 0xBFF},
    {0xC0D, 0xC0D}, {0xC11, 0xC11}, {0xC29, 0xC29}, {0xC3A, 0xC3B}, {0xC45, 0xC45}, {0xC49, 0xC49},
    {0xC4E, 0xC54}, {0xC57, 0xC57}, {0xC5B, 0xC5C}, {0xC5E, 0xC5F}, {0xC64, 0xC65}, {0xC70, 0xC76},
    {0xC8D, 0xC8D}, {0xC91, 0xC91}, {0xCA9, 0xCA9}, {0xCB4, 0xCB4}, {0xCBA, 0xCBB}, {0xCC5, 0xCC5},
    {0xCC9, 0xCC9}, {0xCCE, 0xCD4}, {0xCD7, 0xCDC}, {0xCDF, 0xCDF}, {0xCE4, 0xCE5}, {0xCF0, 0xCF0},
    {0xCF3, 0xCFF}, {0xD0D, 0xD0D}, {0xD11, 0xD11}, {0xD45, 0xD45}, {0xD49, 0xD49}, {0xD50, 0xD53},
    {0xD64, 0xD65}, {0xD80, 0xD80}, {0xD84, 0xD84}, {0xD97, 0xD99}, {0xDB2, 0xDB2}, {0xDBC, 0xDBC},
    {0xDBE, 0xDBF}, {0xDC7, 0xDC9}, {0xDCB, 0xDCE}, {0xDD5, 0xDD5}, {0xDD7, 0xDD7}, {0xDE0, 0xDE5},
    {0xDF0, 0xDF1}, {0xDF5, 0xE00}, {0xE3B, 0xE3E}, {0xE5C, 0xE80}, {0xE83, 0xE83}, {0xE85, 0xE85},
    {0xE8B, 0xE8B}, {0xEA4, 0xEA4}, {0xEA6, 0xEA6}, {0xEBE, 0xEBF}, {0xEC5, 0xEC5}, {0xEC7, 0xEC7},
    {0xECE, 0xECF}, {0xEDA, 0xEDB}, {0xEE0, 0xEFF}, {0xF48, 0xF48}, {0xF6D, 0xF70}, {0xF98, 0xF98},
    {0xFBD, 0xFBD}, {0xFCD, 0xFCD}, {0xFDB, 0xFFF}, {0x10C6, 0x10C6}, {0x10C8, 0x10CC}, {0x10CE, 0x10CF},
    {0x1249, 0x1249}, {0x124E, 0x124F}, {0x1257, 0x1257}, {0x1259, 0x1259}, {0x125E, 0x125F}, {0x1289, 0x1289},
    {0x128E, 0x128F}, {0x12B1, 0x12B1}, {0x12B6, 0x12B7}, {0x12BF, 0x12BF}, {0x12C1, 0x12C1}, {0x12C6, 0x12C7},
    {0x12D7, 0x12D7}, {0x1311, 0x1311}, {0x1316, 0x1317}, {0x135B, 0x135C}, {0x137D, 0x137F}, {0x139A, 0x139F},
    {0x13F6, 0x13F7}, {0x13FE, 0x13FF}, {0x1680, 0x1680}, {0x169D, 0x169F}, {0x16F9, 0x16FF}, {0x1716, 0x171E},
    {0x1737, 0x173F}, {0x1754, 0x175F}, {0x176D, 0x176D}, {0x1771, 0x1771}, {0x1774, 0x177F}, {0x17DE, 0x17DF},
    {0x17EA, 0x17EF}, {0x17FA, 0x17FF}, {0x180E, 0x180E}, {0x181A, 0x181F}, {0x1879, 0x187F}, {0x18AB, 0x18AF},
    {0x18F6, 0x18FF}, {0x191F, 0x191F}, {0x192C, 0x192F}, {0x193C, 0x193F}, {0x1941, 0x1943}, {0x196E, 0x196F},
    {0x1975, 0x197F}, {0x19AC, 0x19AF}, {0x19CA, 0x19CF}, {0x19DB, 0x19DD}, {0x1A1C, 0x1A1D}, {0x1A5F, 0x1A5F},
    {0x1A7D, 0x1A7E}, {0x1A8A, 0x1A8F}, {0x1A9A, 0x1A9F}, {0x1AAE, 0x1AAF}, {0x1ACF, 0x1AFF}, {0x1B4D, 0x1B4F},
    {0x1B7F, 0x1B7F}, {0x1BF4, 0x1BFB}, {0x1C38, 0x1C3A}, {0x1C4A, 0x1C4C}, {0x1C89, 0x1C8F}, {0x1CBB, 0x1CBC},
    {0x1CC8, 0x1CCF}, {0x1CFB, 0x1CFF}, {0x1F16, 0x1F17}, {0x1F1E, 0x1F1F}, {0x1F46, 0x1F47}, {0x1F4E, 0x1F4F},
    {0x1F58, 0x1F58}, {0x1F5A, 0x1F5A}, {0x1F5C, 0x1F5C}, {0x1F5E, 0x1F5E}, {0x1F7E, 0x1F7F}, {0x1FB5, 0x1FB5},
    {0x1FC5, 0x1FC5}, {0x1FD4, 0x1FD5}, {0x1FDC, 0x1FDC}, {0x1FF0, 0x1FF1}, {0x1FF5, 0x1FF5}, {0x1FFF, 0x200F},
    {0x2028, 0x202F}, {0x205F, 0x206F}, {0x2072, 0x2073}, {0x208F, 0x208F}, {0x209D, 0x209F}, {0x20C1, 0x20CF},
    {0x20F1, 0x20FF}, {0x218C, 0x218F}, {0x2427, 0x243F}, {0x244B, 0x245F}, {0x2B74, 0x2B75}, {0x2B96, 0x2B96},
    {0x2CF4, 0x2CF8}, {0x2D26, 0x2D26}, {0x2D28, 0x2D2C}, {0x2D2E, 0x2D2F}, {0x2D68, 0x2D6E}, {0x2D71, 0x2D7E},
    {0x2D97, 0x2D9F}, {0x2DA7, 0x2DA7}, {0x2DAF, 0x2DAF}, {0x2DB7, 0x2DB7}, {0x2DBF, 0x2DBF}, {0x2DC7, 0x2DC7},
    {0x2DCF, 0x2DCF}, {0x2DD7, 0x2DD7}, {0x2DDF, 0x2DDF}, {0x2E5E, 0x2E7F}, {0x2E9A, 0x2E9A}, {0x2EF4, 0x2EFF},
    {0x2FD6, 0x2FEF}, {0x2FFC, 0x3000}, {0x3040, 0x3040}, {0x3097, 0x3098}, {0x3100, 0x3104}, {0x3130, 0x3130},
    {0x318F, 0x318F}, {0x31E4, 0x31EF}, {0x321F, 0x321F}, {0xA48D, 0xA48F}, {0xA4C7, 0xA4CF}, {0xA62C, 0xA63F},
    {0xA6F8, 0xA6FF}, {0xA7CB, 0xA7CF}, {0xA7D2, 0xA7D2}, {0xA7D4, 0xA7D4}, {0xA7DA, 0xA7F1}, {0xA82D, 0xA82F},
    {0xA83A, 0xA83F}, {0xA878, 0xA87F}, {0xA8C6, 0xA8CD}, {0xA8DA, 0xA8DF}, {0xA954, 0xA95E}, {0xA97D, 0xA97F},
    {0xA9CE, 0xA9CE}, {0xA9DA, 0xA9DD}, {0xA9FF, 0xA9FF}, {0xAA37, 0xAA3F}, {0xAA4E, 0xAA4F}, {0xAA5A, 0xAA5B},
    {0xAAC3, 0xAADA}, {0xAAF7, 0xAB00}, {0xAB07, 0xAB08}, {0xAB0F, 0xAB10}, {0xAB17, 0xAB1F}, {0xAB27, 0xAB27},
    {0xAB2F, 0xAB2F}, {0xAB6C, 0xAB6F}, {0xABEE, 0xABEF}, {0xABFA, 0xABFF}, {0xD7A4, 0xD7AF}, {0xD7C7, 0xD7CA},
    {0xD7FC, 0xF8FF}, {0xFA6E, 0xFA6F}, {0xFADA, 0xFAFF}, {0xFB07, 0xFB12}, {0xFB18, 0xFB1C}, {0xFB37, 0xFB37},
    {0xFB3D, 0xFB3D}, {0xFB3F, 0xFB3F}, {0xFB42, 0xFB42}, {0xFB45, 0xFB45}, {0xFBC3, 0xFBD2}, {0xFD90, 0xFD91},
    {0xFDC8, 0xFDCE}, {0xFDD0, 0xFDEF}, {0xFE1A, 0xFE1F}, {0xFE53, 0xFE53}, {0xFE67, 0xFE67}, {0xFE6C, 0xFE6F},
    {0xFE75, 0xFE75}, {0xFEFD, 0xFF00}, {0xFFBF, 0xFFC1}, {0xFFC8, 0xFFC9}, {0xFFD0, 0xFFD1}, {0xFFD8, 0xFFD9},
    {0xFFDD, 0xFFDF}, {0xFFE7, 0xFFE7}, {0xFFEF, 0xFFFB}, {0xFFFE, 0xFFFF}, {0x1000C, 0x1000C}, {0x10027, 0x10027},
    {0x1003B, 0x1003B}, {0x1003E, 0x1003E}, {0x1004E, 0x1004F}, {0x1005E, 0x1007F}, {0x100FB, 0x100FF}, {0x10103, 0x10106},
    {0x10134, 0x10136}, {0x1018F, 0x1018F}, {0x1019D, 0x1019F}, {0x101A1, 0x101CF}, {0x101FE, 0x1027F}, {0x1029D, 0x1029F},
    {0x102D1, 0x102DF}, {0x102FC, 0x102FF}, {0x10324, 0x1032C}, {0x1034B, 0x1034F}, {0x1037B, 0x1037F}, {0x1039E, 0x1039E},
    {0x103C4, 0x103C7}, {0x103D6, 0x103FF}, {0x1049E, 0x1049F}, {0x104AA, 0x104AF}, {0x104D4, 0x104D7}, {0x104FC, 0x104FF},
    {0x10528, 0x1052F}, {0x10564, 0x1056E}, {0x1057B, 0x1057B}, {0x1058B, 0x1058B}, {0x10593, 0x10593}, {0x10596, 0x10596},
    {0x105A2, 0x105A2}, {0x105B2, 0x105B2}, {0x105BA, 0x105BA}, {0x105BD, 0x105FF}, {0x10737, 0x1073F}, {0x10756, 0x1075F},
    {0x10768, 0x1077F}, {0x10786, 0x10786}, {0x107B1, 0x107B1}, {0x107BB, 0x107FF}, {0x10806, 0x10807}, {0x10809, 0x10809},
    {0x10836, 0x10836}, {0x10839, 0x1083B}, {0x1083D, 0x1083E}, {0x10856, 0x10856}, {0x1089F, 0x108A6}, {0x108B0, 0x108DF},
    {0x108F3, 0x108F3}, {0x108F6, 0x108FA}, {0x1091C, 0x1091E}, {0x1093A, 0x1093E}, {0x10940, 0x1097F}, {0x109B8, 0x109BB},
    {0x109D0, 0x109D1}, {0x10A04, 0x10A04}, {0x10A07, 0x10A0B}, {0x10A14, 0x10A14}, {0x10A18, 0x10A18}, {0x10A36, 0x10A37},
    {0x10A3B, 0x10A3E}, {0x10A49, 0x10A4F}, {0x10A59, 0x10A5F}, {0x10AA0, 0x10ABF}, {0x10AE7, 0x10AEA}, {0x10AF7, 0x10AFF},
    {0x10B36, 0x10B38}, {0x10B56, 0x10B57}, {0x10B73, 0x10B77}, {0x10B92, 0x10B98}, {0x10B9D, 0x10BA8}, {0x10BB0, 0x10BFF},
    {0x10C49, 0x10C7F}, {0x10CB3, 0x10CBF}, {0x10CF3, 0x10CF9}, {0x10D28, 0x10D2F}, {0x10D3A, 0x10E5F}, {0x10E7F, 0x10E7F},
    {0x10EAA, 0x10EAA}, {0x10EAE, 0x10EAF}, {0x10EB2, 0x10EFF}, {0x10F28, 0x10F2F}, {0x10F5A, 0x10F6F}, {0x10F8A, 0x10FAF},
    {0x10FCC, 0x10FDF}, {0x10FF7, 0x10FFF}, {0x1104E, 0x11051}, {0x11076, 0x1107E}, {0x110BD, 0x110BD}, {0x110C3, 0x110CF},
    {0x110E9, 0x110EF}, {0x110FA, 0x110FF}, {0x11135, 0x11135}, {0x11148, 0x1114F}, {0x11177, 0x1117F}, {0x111E0, 0x111E0},
    {0x111F5, 0x111FF}, {0x11212, 0x11212}, {0x1123F, 0x1127F}, {0x11287, 0x11287}, {0x11289, 0x11289}, {0x1128E, 0x1128E},
    {0x1129E, 0x1129E}, {0x112AA, 0x112AF}, {0x112EB, 0x112EF}, {0x112FA, 0x112FF}, {0x11304, 0x11304}, {0x1130D, 0x1130E},
    {0x11311, 0x11312}, {0x11329, 0x11329}, {0x11331, 0x11331}, {0x11334, 0x11334}, {0x1133A, 0x1133A}, {0x11345, 0x11346},
    {0x11349, 0x1134A}, {0x1134E, 0x1134F}, {0x11351, 0x11356}, {0x11358, 0x1135C}, {0x11364, 0x11365}, {0x1136D, 0x1136F},
    {0x11375, 0x113FF}, {0x1145C, 0x1145C}, {0x11462, 0x1147F}, {0x114C8, 0x114CF}, {0x114DA, 0x1157F}, {0x115B6, 0x115B7},
    {0x115DE, 0x115FF}, {0x11645, 0x1164F}, {0x1165A, 0x1165F}, {0x1166D, 0x1167F}, {0x116BA, 0x116BF}, {0x116CA, 0x116FF},
    {0x1171B, 0x1171C}, {0x1172C, 0x1172F}, {0x11747, 0x117FF}, {0x1183C, 0x1189F}, {0x118F3, 0x118FE}, {0x11907, 0x11908},
    {0x1190A, 0x1190B}, {0x11914, 0x11914}, {0x11917, 0x11917}, {0x11936, 0x11936}, {0x11939, 0x1193A}, {0x11947, 0x1194F},
    {0x1195A, 0x1199F}, {0x119A8, 0x119A9}, {0x119D8, 0x119D9}, {0x119E5, 0x119FF}, {0x11A48, 0x11A4F}, {0x11AA3, 0x11AAF},
    {0x11AF9, 0x11BFF}, {0x11C09, 0x11C09}, {0x11C37, 0x11C37}, {0x11C46, 0x11C4F}, {0x11C6D, 0x11C6F}, {0x11C90, 0x11C91},
    {0x11CA8, 0x11CA8}, {0x11CB7, 0x11CFF}, {0x11D07, 0x11D07}, {0x11D0A, 0x11D0A}, {0x11D37, 0x11D39}, {0x11D3B, 0x11D3B},
    {0x11D3E, 0x11D3E}, {0x11D48, 0x11D4F}, {0x11D5A, 0x11D5F}, {0x11D66, 0x11D66}, {0x11D69, 0x11D69}, {0x11D8F, 0x11D8F},
    {0x11D92, 0x11D92}, {0x11D99, 0x11D9F}, {0x11DAA, 0x11EDF}, {0x11EF9, 0x11FAF}, {0x11FB1, 0x11FBF}, {0x11FF2, 0x11FFE},
    {0x1239A, 0x123FF}, {0x1246F, 0x1246F}, {0x12475, 0x1247F}, {0x12544, 0x12F8F}, {0x12FF3, 0x12FFF}, {0x1342F, 0x143FF},
    {0x14647, 0x167FF}, {0x16A39, 0x16A3F}, {0x16A5F, 0x16A5F}, {0x16A6A, 0x16A6D}, {0x16ABF, 0x16ABF}, {0x16ACA, 0x16ACF},
    {0x16AEE, 0x16AEF}, {0x16AF6, 0x16AFF}, {0x16B46, 0x16B4F}, {0x16B5A, 0x16B5A}, {0x16B62, 0x16B62}, {0x16B78, 0x16B7C},
    {0x16B90, 0x16E3F}, {0x16E9B, 0x16EFF}, {0x16F4B, 0x16F4E}, {0x16F88, 0x16F8E}, {0x16FA0, 0x16FDF}, {0x16FE5, 0x16FEF},
    {0x16FF2, 0x16FFF}, {0x187F8, 0x187FF}, {0x18CD6, 0x18CFF}, {0x18D09, 0x1AFEF}, {0x1AFF4, 0x1AFF4}, {0x1AFFC, 0x1AFFC},
    {0x1AFFF, 0x1AFFF}, {0x1B123, 0x1B14F}, {0x1B153, 0x1B163}, {0x1B168, 0x1B16F}, {0x1B2FC, 0x1BBFF}, {0x1BC6B, 0x1BC6F},
    {0x1BC7D, 0x1BC7F}, {0x1BC89, 0x1BC8F}, {0x1BC9A, 0x1BC9B}, {0x1BCA0, 0x1CEFF}, {0x1CF2E, 0x1CF2F}, {0x1CF47, 0x1CF4F},
    {0x1CFC4, 0x1CFFF}, {0x1D0F6, 0x1D0FF}, {0x1D127, 0x1D128}, {0x1D173, 0x1D17A}, {0x1D1EB, 0x1D1FF}, {0x1D246, 0x1D2DF},
    {0x1D2F4, 0x1D2FF}, {0x1D357, 0x1D35F}, {0x1D379, 0x1D3FF}, {0x1D455, 0x1D455}, {0x1D49D, 0x1D49D}, {0x1D4A0, 0x1D4A1},
    {0x1D4A3, 0x1D4A4}, {0x1D4A7, 0x1D4A8}, {0x1D4AD, 0x1D4AD}, {0x1D4BA, 0x1D4BA}, {0x1D4BC, 0x1D4BC}, {0x1D4C4, 0x1D4C4},
    {0x1D506, 0x1D506}, {0x1D50B, 0x1D50C}, {0x1D515, 0x1D515}, {0x1D51D, 0x1D51D}, {0x1D53A, 0x1D53A}, {0x1D53F, 0x1D53F},
    {0x1D545, 0x1D545}, {0x1D547, 0x1D549}, {0x1D551, 0x1D551}, {0x1D6A6, 0x1D6A7}, {0x1D7CC, 0x1D7CD}, {0x1DA8C, 0x1DA9A},
    {0x1DAA0, 0x1DAA0}, {0x1DAB0, 0x1DEFF}, {0x1DF1F, 0x1DFFF}, {0x1E007, 0x1E007}, {0x1E019, 0x1E01A}, {0x1E022, 0x1E022},
    {0x1E025, 0x1E025}, {0x1E02B, 0x1E0FF}, {0x1E12D, 0x1E12F}, {0x1E13E, 0x1E13F}, {0x1E14A, 0x1E14D}, {0x1E150, 0x1E28F},
    {0x1E2AF, 0x1E2BF}, {0x1E2FA, 0x1E2FE}, {0x1E300, 0x1E7DF}, {0x1E7E7, 0x1E7E7}, {0x1E7EC, 0x1E7EC}, {0x1E7EF, 0x1E7EF},
    {0x1E7FF, 0x1E7FF}, {0x1E8C5, 0x1E8C6}, {0x1E8D7, 0x1E8FF}, {0x1E94C, 0x1E94F}, {0x1E95A, 0x1E95D}, {0x1E960, 0x1EC70},
    {0x1ECB5, 0x1ED00}, {0x1ED3E, 0x1EDFF}, {0x1EE04, 0x1EE04}, {0x1EE20, 0x1EE20}, {0x1EE23, 0x1EE23}, {0x1EE25, 0x1EE26},
    {0x1EE28, 0x1EE28}, {0x1EE33, 0x1EE33}, {0x1EE38, 0x1EE38}, {0x1EE3A, 0x1EE3A}, {0x1EE3C, 0x1EE41}, {0x1EE43, 0x1EE46},
    {0x1EE48, 0x1EE48}, {0x1EE4A, 0x1EE4A}, {0x1EE4C, 0x1EE4C}, {0x1EE50, 0x1EE50}, {0x1EE53, 0x1EE53}, {0x1EE55, 0x1EE56},
    {0x1EE58, 0x1EE58}, {0x1EE5A, 0x1EE5A}, {0x1EE5C, 0x1EE5C}, {0x1EE5E, 0x1EE5E}, {0x1EE60, 0x1EE60}, {0x1EE63, 0x1EE63},
    {0x1EE65, 0x1EE66}, {0x1EE6B, 0x1EE6B}, {0x1EE73, 0x1EE73}, {0x1EE78, 0x1EE78}, {0x1EE7D, 0x1EE7D}, {0x1EE7F, 0x1EE7F},
    {0x1EE8A, 0x1EE8A}, {0x1EE9C, 0x1EEA0}, {0x1EEA4, 0x1EEA4}, {0x1EEAA, 0x1EEAA}, {0x1EEBC, 0x1EEEF}, {0x1EEF2, 0x1EFFF},
    {0x1F02C, 0x1F02F}, {0x1F094, 0x1F09F}, {0x1F0AF, 0x1F0B0}, {0x1F0C0, 0x1F0C0}, {0x1F0D0, 0x1F0D0}, {0x1F0F6, 0x1F0FF},
    {0x1F1AE, 0x1F1E5}, {0x1F203, 0x1F20F}, {0x1F23C, 0x1F23F}, {0x1F249, 0x1F24F}, {0x1F252, 0x1F25F}, {0x1F266, 0x1F2FF},
    {0x1F6D8, 0x1F6DC}, {0x1F6ED, 0x1F6EF}, {0x1F6FD, 0x1F6FF}, {0x1F774, 0x1F77F}, {0x1F7D9, 0x1F7DF}, {0x1F7EC, 0x1F7EF},
    {0x1F7F1, 0x1F7FF}, {0x1F80C, 0x1F80F}, {0x1F848, 0x1F84F}, {0x1F85A, 0x1F85F}, {0x1F888, 0x1F88F}, {0x1F8AE, 0x1F8AF},
    {0x1F8B2, 0x1F8FF}, {0x1FA54, 0x1FA5F}, {0x1FA6E, 0x1FA6F}, {0x1FA75, 0x1FA77}, {0x1FA7D, 0x1FA7F}, {0x1FA87, 0x1FA8F},
    {0x1FAAD, 0x1FAAF}, {0x1FABB, 0x1FABF}, {0x1FAC6, 0x1FACF}, {0x1FADA, 0x1FADF}, {0x1FAE8, 0x1FAEF}, {0x1FAF7, 0x1FAFF},
    {0x1FB93, 0x1FB93}, {0x1FBCB, 0x1FBEF}, {0x1FBFA, 0x1FFFF}, {0x2A6E0, 0x2A6FF}, {0x2B739, 0x2B73F}, {0x2B81E, 0x2B81F},
    {0x2CEA2, 0x2CEAF}, {0x2EBE1, 0x2F7FF}, {0x2FA1E, 0x2FFFF}, {0x3134B, 0xE00FF}, {0xE01F0, 0x10FFFF},
};

// The zero of every run of ten decimal digits (Unicode 14.0 category Nd).
// Python reads widths, precisions and positional field numbers in any of them.
constexpr char32_t DIGIT_ZEROS[] = {
    0x30, 0x660, 0x6F0, 0x7C0, 0x966, 0x9E6, 0xA66, 0xAE6, 0xB66, 0xBE6,
    0xC66, 0xCE6, 0xD66, 0xDE6, 0xE50, 0xED0, 0xF20, 0x1040, 0x1090, 0x17E0,
    0x1810, 0x1946, 0x19D0, 0x1A80, 0x1A90, 0x1B50, 0x1BB0, 0x1C40, 0x1C50, 0xA620,
    0xA8D0, 0xA900, 0xA9D0, 0xA9F0, 0xAA50, 0xABF0, 0xFF10, 0x104A0, 0x10D30, 0x11066,
    0x110F0, 0x11136, 0x111D0, 0x112F0, 0x11450, 0x114D0, 0x11650, 0x116C0, 0x11730, 0x118E0,
    0x11950, 0x11C50, 0x11D50, 0x11DA0, 0x16A60, 0x16AC0, 0x16B50, 0x1D7CE, 0x1D7D8, 0x1D7E2,
    0x1D7EC, 0x1D7F6, 0x1E140, 0x1E2F0, 0x1E950, 0x1FBF0,
};

bool is_printable(char32_t cp) {
    const auto it = std::upper_bound(std::begin(NON_PRINTABLE), std::end(NON_PRINTABLE), cp,
                                     [](char32_t c, const Range& r) { return c < r.first; });
    return it == std::begin(NON_PRINTABLE) || cp > std::prev(it)->last;
}

// The value of a decimal digit, or -1.
int decimal_value(char32_t cp) {
    // ASCII is settled without a search, as nearly every spec is plain ASCII digits and letters.
    if (cp < 0x80) return cp >= '0' && cp <= '9' ? static_cast<int>(cp - '0') : -1;
    // The last zero at or below cp is the only candidate, provided the table stays sorted. For
    // 0x665 it is 0x660 and the value is 5; for 0x66A the offset is 10, one past the run, so it is
    // no digit.
    const auto it = std::upper_bound(std::begin(DIGIT_ZEROS), std::end(DIGIT_ZEROS), cp);
    if (it == std::begin(DIGIT_ZEROS)) return -1;
    const char32_t offset = cp - *std::prev(it);
    return offset < 10 ? static_cast<int>(offset) : -1;
}

// ---------------------------------------------------------------- repr --

void append_hex_escape(std::string& out, char prefix, char32_t cp, int digits) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '\\';
    out += prefix;
    // Highest digit first: four digits use the shifts 12, 8, 4 and 0, so 0x20AC becomes 20ac. Bits
    // above the given number of digits would be dropped, so the caller must pick a width that
    // holds cp.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += HEX[(cp >> shift) & 0xFu];
}

// Writes s as a Python string literal. The order of the branches matters: the quote, the backslash
// and the three named escapes are taken out before the general test for control characters, and
// ASCII is finished before the printable table is asked.
std::string quote(std::string_view s, bool ascii_only) {
    const bool has_single = s.find('\'') != std::string_view::npos;
    const bool has_double = s.find('"') != std::string_view::npos;
    // Single quotes unless the text has a single quote and no double one: it's is written between
    // double quotes and needs no backslash. With both kinds inside, single quotes are used and the
    // inner single ones are escaped.
    const char q = has_single && !has_double ? '"' : '\'';
    std::string out;
    out.reserve(s.size() + 2);
    out += q;
    for (std::size_t i = 0; i < s.size();) {
        const Decoded d = decode_at(s, i);
        const char32_t cp = d.cp;
        // Only the quote character in use needs a backslash; the other kind falls through to plain
        // ASCII below.
        if (cp == static_cast<char32_t>(q) || cp == '\\') {
            out += '\\';
            out += static_cast<char>(cp);
        } else if (cp == '\t') {
            out += "\\t";
        } else if (cp == '\n') {
            out += "\\n";
        } else if (cp == '\r') {
            out += "\\r";
        } else if (cp < ' ' || cp == 0x7F) {
            // 0x7F is taken here, so the next branch is left with exactly the visible ASCII
            // characters and the space.
            append_hex_escape(out, 'x', cp, 2);
        } else if (cp < 0x7F) {
            out += static_cast<char>(cp);
        } else if (!ascii_only && is_printable(cp)) {
            out.append(s.substr(i, d.len));
        } else if (cp <= 0xFF) {
            append_hex_escape(out, 'x', cp, 2);
        } else if (cp <= 0xFFFF) {
            append_hex_escape(out, 'u', cp, 4);
        } else {
            append_hex_escape(out, 'U', cp, 8);
        }
        i += d.len;
    }
    out += q;
    return out;
}

// ------------------------------------------------------ float digits --

// A finite, non-negative double as significant digits and the position of the
// decimal point: value = 0.DIGITS x 10^decpt. Zero is "0" with decpt 1. Trailing
// zeros are dropped, as the digit generator Python formats from does.
struct DigitString {
    // No leading or trailing zeros, except that zero itself is the single digit "0";
    // `format_float` recognizes a zero by that.
    std::string digits;
    // Counts from the start of the digits and may be zero, negative or beyond their end: 123.45 is
    // "12345" with 3, 1200 is "12" with 4, and 0.00123 is "123" with -2.
    long decpt = 1;
};

// Removing zeros at the end leaves the value alone, because the digits are read as a fraction and
// `decpt` is counted from their start. If nothing but zeros is there, the one agreed form of zero
// is set, whatever exponent came with it.
void strip_trailing_zeros(DigitString& d) {
    const auto last = d.digits.find_last_not_of('0');
    if (last == std::string::npos) {
        d.digits = "0";
        d.decpt = 1;
    } else {
        d.digits.erase(last + 1);
    }
}

// Reads "D[.DDD]e[+-]XX" as written by std::to_chars in scientific form.
DigitString from_scientific(std::string_view s) {
    // For "1.2345e+02" the digits become "12345", the exponent 2 and `decpt` 3.
    DigitString d;
    const auto e = s.find('e');
    for (char c : s.substr(0, e))
        if (c != '.') d.digits += c;
    int exponent = 0;
    std::string_view exp_text = s.substr(e + 1);
    // std::from_chars takes a minus sign but no plus, so "+02" would fail to convert and leave the
    // exponent at 0.
    if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
    // Scientific form has one digit before the point and the digit string has none, so the point's
    // position is one more than the exponent.
    d.decpt = exponent + 1;
    strip_trailing_zeros(d);
    return d;
}

// A negative precision asks for the shortest text that reads back as v, by the std::to_chars
// overload that takes no precision; any other value fixes the digits after the point.
std::string to_chars_text(double v, std::chars_format fmt, int precision) {
    // The longest case is a huge value in fixed form: 309 digits before the point, then the point
    // and `precision` digits. A changed format or a smaller constant must still leave room for
    // that.
    std::string buf(DOUBLE_TEXT_ROOM + static_cast<std::size_t>(std::max(precision, 0)), '\0');
    const auto res = precision < 0 ? std::to_chars(buf.data(), buf.data() + buf.size(), v, fmt)
                                   : std::to_chars(buf.data(), buf.data() + buf.size(), v, fmt, precision);
    if (res.ec != std::errc{}) throw FormatError("number too long to write");  // cannot happen within the room
    buf.resize(static_cast<std::size_t>(res.ptr - buf.data()));
    return buf;
}

// Shortest digits that read back as v; among those, the closest to v.
DigitString shortest_digits(double v) {
    return from_scientific(to_chars_text(v, std::chars_format::scientific, -1));
}

// v correctly rounded (halves to even on the exact binary value) to n
// significant digits, n >= 1.
DigitString significant_digits(double v, int n) {
    // Scientific form writes one digit before the point, so n significant digits need a precision
    // of n - 1. 2.675 is stored slightly below that value, so three digits give "267".
    return from_scientific(to_chars_text(v, std::chars_format::scientific, n - 1));
}

// v correctly rounded to n digits after the point.
DigitString fixed_digits(double v, int n) {
    // For 0.05 and n = 2 the text "0.05" gives the digits "005" with decpt 1; the two leading
    // zeros go, which leaves "5" with decpt -1, that is 0.5 x 10^-1.
    const std::string s = to_chars_text(v, std::chars_format::fixed, n);
    DigitString d;
    const auto point = s.find('.');
    // With n = 0 no point is written; substr then takes the whole text, and nothing is appended
    // for the fraction.
    const std::string_view whole = std::string_view(s).substr(0, point);
    d.digits.assign(whole);
    if (point != std::string::npos) d.digits.append(s, point + 1);
    d.decpt = static_cast<long>(whole.size());
    const auto first = d.digits.find_first_not_of('0');
    // The value rounded away to nothing, as 0.001 does with two decimals. `lay_out` puts back the
    // zeros to show after the point.
    if (first == std::string::npos) {
        d.digits = "0";
        d.decpt = 1;
        return d;
    }
    d.digits.erase(0, first);
    // Every leading zero taken off brings the first digit one place nearer to the start, so the
    // point's position drops by the same number to keep the value.
    d.decpt -= static_cast<long>(first);
    strip_trailing_zeros(d);
    return d;
}

// Lays digits out the way Python does for the codes 'e', 'f', 'g' and 'r'
// (repr). For 'e' the precision counts all significant digits. No sign.
std::string lay_out(const DigitString& d, char code, long precision, bool add_dot_0, bool alternate, bool upper) {
    // Think of the digits as numbered places: 0 is the first of `d.digits`, the point stands
    // before place `decpt`, and places from `digits_len` up to `vdigits_end` are shown as zeros.
    // The switch settles where the places end and whether an exponent is written; the rest fills
    // them in.
    const long digits_len = static_cast<long>(d.digits.size());
    long decpt = d.decpt;
    long vdigits_end = digits_len;
    bool use_exp = false;
    switch (code) {
    case 'e':
        use_exp = true;
        vdigits_end = precision;
        break;
    case 'f':
        // The last place shown is `precision` places after the point. 123.45 with three decimals
        // has 5 digits, decpt 3 and end 6, so one zero is added: 123.450.
        vdigits_end = decpt + precision;
        break;
    case 'g':
        // 0.0001 has decpt -3 and stays in plain form; 0.00001 has -4 and gets an exponent. When
        // ".0" must be kept, the upper limit is one lower because the zero after the point needs a
        // place too: 100.0 with precision 3 gives 1e+02, while code 'g' gives 100.
        if (decpt <= -4 || decpt > (add_dot_0 ? precision - 1 : precision)) use_exp = true;
        // The digits arrive without trailing zeros, so only the alternate form asks for them back,
        // up to the full precision.
        if (alternate) vdigits_end = precision;
        break;
    default:  // 'r': exponent from 1e16 on and below 1e-4
        // 1e15 has decpt 16 and is written out as 1000000000000000.0; 1e16 has 17 and becomes
        // 1e+16.
        if (decpt <= -4 || decpt > 16) use_exp = true;
        break;
    }
    long exponent = 0;
    if (use_exp) {
        // The exponent takes over the position of the point, which then stands after the first
        // digit. Must be read from `decpt` before that is set to 1.
        exponent = decpt - 1;
        decpt = 1;
    }
    // For values below 1 the places begin one before the point, so that a single zero is written
    // in front of it.
    const long vdigits_start = decpt <= 0 ? decpt - 1 : 0;
    // The places reach at least to the point, so whole numbers get their zeros. With ".0" kept
    // they reach one further: 5 has decpt 1 and end 2, which gives 5.0. An exponent form gets no
    // ".0".
    vdigits_end = std::max(vdigits_end, !use_exp && add_dot_0 ? decpt + 1 : decpt);

    std::string out;
    // For 0.05, decpt is -1: one zero, the point and one more zero are written here, and the digit
    // 5 follows from the branch for digits that the point does not divide.
    if (decpt <= 0) {
        out.append(static_cast<std::size_t>(decpt - vdigits_start), '0');
        out += '.';
        out.append(static_cast<std::size_t>(-decpt), '0');
    }
    // When `decpt` equals the number of digits the point is written after the last one with
    // nothing behind it; zeros may follow below, or the point is taken off again.
    if (0 < decpt && decpt <= digits_len) {
        out.append(d.digits, 0, static_cast<std::size_t>(decpt));
        out += '.';
        out.append(d.digits, static_cast<std::size_t>(decpt));
    } else {
        out += d.digits;
    }
    // The digits end before the point: for 1200 the digits "12" and decpt 4 give two zeros, then
    // the point, then any decimals still due.
    if (digits_len < decpt) {
        out.append(static_cast<std::size_t>(decpt - digits_len), '0');
        out += '.';
        out.append(static_cast<std::size_t>(std::max(0L, vdigits_end - decpt)), '0');
    } else {
        out.append(static_cast<std::size_t>(std::max(0L, vdigits_end - digits_len)), '0');
    }
    // A point with nothing after it is dropped unless '#' asked for it: 3 with no decimals gives
    // "3", and "3." in the alternate form. Has to happen before the exponent is appended, while
    // the point is still the last character.
    if (out.back() == '.' && !alternate) out.pop_back();
    if (use_exp) {
        out += upper ? 'E' : 'e';
        out += exponent < 0 ? '-' : '+';
        const std::string e = std::to_string(exponent < 0 ? -exponent : exponent);
        // At least two digits of exponent, as in 1e+05; three are written as they are, as in
        // 1e+100.
        if (e.size() < 2) out += '0';
        out += e;
    }
    return out;
}

// ---------------------------------------------------------- format spec --

struct Spec {
    std::string fill = " ";  // the fill character as written (UTF-8)
    // The same fill as a code point, for comparing; `fill` is what gets written. Set both
    // together.
    char32_t fill_cp = ' ';
    // '=' pads between the sign and the digits. `parse_spec` replaces this default with the one
    // for the kind of value.
    char align = '<';
    // '\0' when the spec names none; numbers treat that like '-', showing a sign only when
    // negative, while strings refuse any sign that was written.
    char sign = '\0';
    // The 'z' option: a negative value that rounds to zero loses its sign.
    bool no_neg_0 = false;
    bool alternate = false;
    // -1 for none. The padding sums then come out as zero or less, so no separate test for a
    // missing width is needed.
    long width = -1;
    char grouping = '\0';  // ',' or '_'
    // -1 for none, which differs from a written 0: "{x:.0f}" shows no decimals, "{x:f}" shows six.
    long precision = -1;
    // A full code point, because any character may stand in this place and has to be reported when
    // it is not a known code.
    char32_t type = '\0';
    std::string type_text;  // the type as written, for messages
};

bool is_align(char32_t c) { return c == '<' || c == '>' || c == '=' || c == '^'; }
bool is_sign(char32_t c) { return c == '+' || c == '-' || c == ' '; }

// Reads a run of decimal digits at cps[pos]. Returns how many were read.
std::size_t read_number(const std::vector<Decoded>& cps, std::size_t& pos, long& result) {
    std::size_t count = 0;
    long value = 0;
    for (; pos < cps.size(); ++pos, ++count) {
        const int digit = decimal_value(cps[pos].cp);
        if (digit < 0) break;
        // The limit is tested after each digit, so the value stops growing at the first digit that
        // takes it past the limit, however long the run is.
        value = value * 10 + digit;
        if (value > MAX_FIELD_NUMBER)
            throw FormatError("width or precision above " + std::to_string(MAX_FIELD_NUMBER));
    }
    // Set to 0 when no digit was there, so callers must look at the count to tell a missing number
    // from a written 0.
    result = value;
    return count;
}

// Reads the optional parts in their fixed order: fill and alignment, sign, 'z', '#', '0', width,
// grouping, precision, type. Each part is either taken at `pos` or skipped, so a part out of order
// is left over and fails the check for trailing characters. `default_type` and `default_align`
// depend on the kind of value, and `type_name` serves only the messages.
Spec parse_spec(std::string_view text, char32_t default_type, char default_align, std::string_view type_name) {
    std::vector<Decoded> cps;          // the spec as code points
    std::vector<std::size_t> offsets;  // where each one starts in text
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decode_at(text, i);
        cps.push_back(d);
        offsets.push_back(i);
        i += d.len;
    }
    const auto at = [&](std::size_t k) { return cps[k].cp; };
    const std::size_t end = cps.size();
    std::size_t pos = 0;

    Spec spec;
    spec.align = default_align;
    spec.type = default_type;
    bool align_specified = false;
    bool fill_specified = false;

    // The second character is tried as the alignment first, so that an alignment sign can itself
    // be a fill: "<<5" is fill '<' and align '<'. Otherwise a sign in first place is an alignment
    // with the default fill.
    if (end - pos >= 2 && is_align(at(pos + 1))) {
        spec.align = static_cast<char>(at(pos + 1));
        spec.fill.assign(text.substr(offsets[pos], cps[pos].len));
        spec.fill_cp = at(pos);
        fill_specified = align_specified = true;
        pos += 2;
    } else if (end - pos >= 1 && is_align(at(pos))) {
        spec.align = static_cast<char>(at(pos));
        align_specified = true;
        ++pos;
    }
    if (pos < end && is_sign(at(pos))) spec.sign = static_cast<char>(at(pos++));
    if (pos < end && at(pos) == 'z') {
        spec.no_neg_0 = true;
        ++pos;
    }
    if (pos < end && at(pos) == '#') {
        spec.alternate = true;
        ++pos;
    }
    // A leading 0 asks for zero padding, unless a fill was named; then it is simply the first
    // digit of the width.
    if (!fill_specified && pos < end && at(pos) == '0') {
        spec.fill = "0";
        spec.fill_cp = '0';
        // Numbers pad after their sign, so -42 with "05" is -0042. Strings, whose default is '<',
        // keep it: ab with "05" gives ab000. A written alignment stands: 42 with "<05" gives
        // 42000.
        if (!align_specified && default_align == '>') spec.align = '=';
        ++pos;
    }
    if (read_number(cps, pos, spec.width) == 0) spec.width = -1;

    const auto both_separators = [] { return FormatError("Cannot specify both ',' and '_'."); };
    if (pos < end && at(pos) == ',') {
        spec.grouping = ',';
        ++pos;
    }
    if (pos < end && at(pos) == '_') {
        if (spec.grouping) throw both_separators();
        spec.grouping = '_';
        ++pos;
    }
    // Catches "_,"; the opposite order was caught above.
    if (pos < end && at(pos) == ',' && spec.grouping == '_') throw both_separators();

    if (pos < end && at(pos) == '.') {
        ++pos;
        if (read_number(cps, pos, spec.precision) == 0) throw FormatError("Format specifier missing precision");
    }
    // At most one character, the type, may be left. More means an unknown part or one out of its
    // order.
    if (end - pos > 1) {
        throw FormatError("Invalid format specifier '" + std::string(text) + "' for object of type '" +
                          std::string(type_name) + "'");
    }
    if (end - pos == 1) {
        spec.type = at(pos);
        spec.type_text.assign(text.substr(offsets[pos]));
    } else {
        // No type was written, so messages name the default. The callers pass '\0', 'd' or 's', so
        // the cast to char loses nothing.
        spec.type_text = default_type ? std::string(1, static_cast<char>(default_type)) : std::string();
    }

    if (spec.grouping) {
        switch (spec.type) {
        case 'd': case 'e': case 'f': case 'g': case 'E': case 'G': case '%': case 'F': case '\0':
            break;
        case 'b': case 'o': case 'x': case 'X':
            // '_' is accepted with these codes and ',' is not. Accepting it here does not mean the
            // code is carried out: `format_int_value` still refuses it by name.
            if (spec.grouping == '_') break;
            [[fallthrough]];
        default:
            throw FormatError(std::string("Cannot specify '") + spec.grouping + "' with '" + spec.type_text + "'.");
        }
    }
    return spec;
}

// For codes that do not belong to the kind of value. As this and `unsupported_type` do not return,
// the switches that call them need no break after them.
[[noreturn]] void unknown_type(const Spec& spec, std::string_view type_name) {
    throw FormatError("Unknown format code '" + spec.type_text + "' for object of type '" + std::string(type_name) + "'");
}

// For codes that Python does know for the value but that are not carried out here, so the message
// differs from that for an unknown code.
[[noreturn]] void unsupported_type(const Spec& spec) {
    throw FormatError("Format code '" + spec.type_text + "' is not supported here");
}

// --------------------------------------------------------------- fields --

// Digits grouped by threes with sep (none when sep is '\0'), padded on the left
// with zeros, separators included, up to min_width characters.
std::string group_digits(std::string_view digits, long min_width, char sep) {
    // Works from the last digit to the left. 42 with width 6 and ',' first puts 42 and one zero,
    // then the separator and two zeros, which gives 00,042. With width 4 the result is 0,042, one
    // character over, because a separator must have a digit before it.
    constexpr long GROUP = 3;
    constexpr long SEP_LEN = 1;
    min_width = std::max(0L, min_width);
    long remaining = static_cast<long>(digits.size());
    std::size_t pos = digits.size();
    bool use_sep = false;
    std::string out;  // built from the right, reversed at the end
    // One group: the separator that divides it from the group to its right, then its digits from
    // last to first, then zeros. The final reversal brings those zeros to the front.
    const auto put = [&](long n_chars, long n_zeros) {
        if (use_sep) out += sep;
        for (long k = 0; k < n_chars; ++k) out += digits[--pos];
        out.append(static_cast<std::size_t>(n_zeros), '0');
    };
    if (sep) {
        for (;;) {
            // At least 1, so a separator already due is followed by a digit even when the
            // separator used up the last of the width.
            const long len = std::min(GROUP, std::max({remaining, min_width, 1L}));
            put(std::max(0L, std::min(remaining, len)), std::max(0L, len - remaining));
            use_sep = true;
            remaining -= std::min(remaining, len);
            min_width -= len;
            if (remaining <= 0 && min_width <= 0) break;
            // Only when another group follows: its separator takes one character of the wanted
            // width.
            min_width -= SEP_LEN;
        }
    } else {
        const long len = std::max({remaining, min_width, 1L});
        put(std::max(0L, std::min(remaining, len)), std::max(0L, len - remaining));
    }
    std::reverse(out.begin(), out.end());
    return out;
}

// Pads a number: [lpad][sign][spad][grouped digits][.][remainder][rpad].
// body is the number without its sign: leading digits, then maybe a point and
// the rest (fraction, exponent, "%", or all of "inf").
std::string fill_number(bool negative, std::string_view body, const Spec& spec) {
    // Splits off the leading digits, the only part that is grouped and zero-filled. "1e+05" gives
    // the digit 1 and the rest "e+05"; "inf" has no digits and is all rest.
    std::size_t n = 0;
    while (n < body.size() && body[n] >= '0' && body[n] <= '9') ++n;
    const std::string_view digits = body.substr(0, n);
    const bool has_decimal = n < body.size() && body[n] == '.';
    const std::string_view remainder = body.substr(has_decimal ? n + 1 : n);

    char sign = '\0';
    if (spec.sign == '+') sign = negative ? '-' : '+';
    else if (spec.sign == ' ') sign = negative ? '-' : ' ';
    else if (negative) sign = '-';

    const long n_non_digit = (sign ? 1 : 0) + (has_decimal ? 1 : 0) + static_cast<long>(remainder.size());
    // Zero padding after the sign is made inside the digits, so the separators run through it. For
    // -1234.5 with "012,.1f", three characters are not whole digits, which leaves 9 for them:
    // 0,001,234, and in all -0,001,234.5.
    const long min_width = spec.fill_cp == '0' && spec.align == '=' ? spec.width - n_non_digit : 0;
    // Without digits there is nothing to group, and the zeros come from the ordinary padding: inf
    // with "05" gives 00inf.
    const std::string grouped = digits.empty() ? std::string() : group_digits(digits, min_width, spec.grouping);
    const long padding = spec.width - (n_non_digit + static_cast<long>(grouped.size()));
    long lpad = 0, spad = 0, rpad = 0;
    if (padding > 0) {
        switch (spec.align) {
        case '<': rpad = padding; break;
        // An odd space is given to the right: padding 3 becomes 1 and 2.
        case '^': lpad = padding / 2; rpad = padding - lpad; break;
        case '=': spad = padding; break;
        default: lpad = padding; break;
        }
    }
    std::string out;
    append_repeated(out, spec.fill, lpad);
    if (sign) out += sign;
    append_repeated(out, spec.fill, spad);
    out += grouped;
    if (has_decimal) out += '.';
    out += remainder;
    append_repeated(out, spec.fill, rpad);
    return out;
}

// Goes in three steps: digits rounded for the code, `lay_out` for point and exponent,
// `fill_number` for sign and padding. The sign is taken off first and carried along separately.
// The callers have already refused types outside the float codes, so the cast to char is exact.
std::string format_float(double value, const Spec& spec) {
    char type = static_cast<char>(spec.type);
    bool add_dot_0 = false;
    long default_precision = 6;
    bool add_pct = false;
    if (type == '\0') {
        // Like repr without a precision; with one, like 'g' but keeping a ".0".
        add_dot_0 = true;
        type = 'r';
        default_precision = 0;
    }
    if (type == '%') {
        type = 'f';
        // Scaled before rounding, so the precision applies to the percentage: 0.125 with ".0%" is
        // 12.5, a tie, and gives 12%.
        value *= 100;
        add_pct = true;
    }
    long precision = spec.precision;
    // The -1 of a missing precision must be replaced first. A precision without a type turns 'r'
    // into 'g', while `add_dot_0` stays set and keeps the ".0".
    if (precision < 0) precision = default_precision;
    else if (type == 'r') type = 'g';

    const bool upper = type == 'E' || type == 'F' || type == 'G';
    const char code = upper ? static_cast<char>(type - 'A' + 'a') : type;
    // The sign bit and not a comparison with zero, so -0.0 keeps its minus; a NaN is shown without
    // a sign whatever its bit says.
    bool negative = std::signbit(value) && !std::isnan(value);
    std::string body;
    if (std::isnan(value)) {
        body = upper ? "NAN" : "nan";
    } else if (std::isinf(value)) {
        body = upper ? "INF" : "inf";
    } else {
        const double magnitude = std::fabs(value);
        const int p = static_cast<int>(precision);
        DigitString d;
        long layout_precision = precision;
        switch (code) {
        case 'e':
            // The precision of 'e' counts the digits after the point, while the digits and
            // `lay_out` count the one before it too, hence one more in both.
            d = significant_digits(magnitude, p + 1);
            layout_precision = precision + 1;
            break;
        case 'f':
            d = fixed_digits(magnitude, p);
            break;
        case 'g':
            // A precision of 0 counts as 1, since at least one significant digit must be shown.
            if (layout_precision == 0) layout_precision = 1;
            d = significant_digits(magnitude, static_cast<int>(layout_precision));
            break;
        default:
            d = shortest_digits(magnitude);
            break;
        }
        // Asked after rounding, on the digits to be shown: -0.001 with "z.2f" gives 0.00, and
        // without the 'z' -0.00.
        if (spec.no_neg_0 && d.digits == "0") negative = false;
        body = lay_out(d, code, layout_precision, add_dot_0, spec.alternate, upper);
    }
    // Joined to the body, so it counts toward the width and comes before any padding on the right.
    // It also follows inf and nan.
    if (add_pct) body += '%';
    return fill_number(negative, body, spec);
}

std::string format_int(long long value, const Spec& spec) {
    // Only for code 'd'; an integer with a float code goes to `format_float`, where precision and
    // 'z' are allowed.
    if (spec.precision != -1) throw FormatError("Precision not allowed in integer format specifier");
    if (spec.no_neg_0) throw FormatError("Negative zero coercion (z) not allowed in integer format specifier");
    // The negation is done in unsigned arithmetic because the lowest long long has no positive
    // counterpart, and negating it as a signed value would overflow.
    const unsigned long long magnitude =
        value < 0 ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    return fill_number(value < 0, std::to_string(magnitude), spec);
}

// Serves bool as well, passed as 1 or 0; `type_name` only makes the messages name the right type.
std::string format_int_value(long long value, std::string_view spec_text, std::string_view type_name) {
    const Spec spec = parse_spec(spec_text, 'd', '>', type_name);
    switch (spec.type) {
    case 'd':
        return format_int(value, spec);
    case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case '%':
        // Rounded as a double: integers beyond 2^53 may lose their last digits before any
        // formatting.
        return format_float(static_cast<double>(value), spec);
    case 'b': case 'c': case 'o': case 'x': case 'X': case 'n':
        unsupported_type(spec);
    default:
        unknown_type(spec, type_name);
    }
}

// Width and precision count code points, not bytes, and an invalid byte counts as one. Options
// that make sense only for numbers are refused instead of ignored.
std::string format_str(std::string_view value, std::string_view spec_text) {
    const Spec spec = parse_spec(spec_text, 's', '<', "str");
    if (spec.type != 's') unknown_type(spec, "str");
    if (spec.sign == ' ') throw FormatError("Space not allowed in string format specifier");
    if (spec.sign) throw FormatError("Sign not allowed in string format specifier");
    if (spec.no_neg_0) throw FormatError("Negative zero coercion (z) not allowed in string format specifier");
    if (spec.alternate) throw FormatError("Alternate form (#) not allowed in string format specifier");
    // Reached only by a written '=': a leading 0 does not switch strings to it.
    if (spec.align == '=') throw FormatError("'=' alignment not allowed in string format specifier");

    // With a precision only that many characters are read: "{a:.1}" over a long value costs one.
    const Prefix shown = prefix_of(value, spec.precision >= 0 ? static_cast<std::size_t>(spec.precision) : value.size());
    const long len = static_cast<long>(shown.code_points);
    value = value.substr(0, shown.bytes);
    // A missing width is -1, so the total is then the text's own length and both paddings are
    // zero.
    const long total = std::max(len, spec.width);
    // ab with "*^5" has 3 to fill: 1 on the left, and the remaining 2 on the right.
    const long lpad = spec.align == '>' ? total - len : spec.align == '^' ? (total - len) / 2 : 0;
    std::string out;
    append_repeated(out, spec.fill, lpad);
    out += value;
    append_repeated(out, spec.fill, total - len - lpad);
    return out;
}

// ------------------------------------------------------------- template --

// Python's str() of a value after a conversion (!r, !s, !a).
std::string convert(const Value& v, char conversion) {
    // Only strings differ between the conversions; for other values repr and ASCII repr are the
    // same as str, whose text is plain ASCII.
    const auto* s = std::get_if<std::string>(&v);
    switch (conversion) {
    case 's':
        return str(v);
    case 'r':
        return s ? quote(*s, false) : str(v);
    case 'a':
        return s ? quote(*s, true) : str(v);
    default:
        throw FormatError(std::string("Unknown conversion specifier ") + conversion);
    }
}

// The parameters of one `format` call, found by name. A few are searched in order; more are found
// through an index sorted by name, made at the first field, so a template with n fields and n
// parameters (a server's text can bring tens of thousands) costs n log n, not n * n.
class Lookup {
public:
    // Keeps a reference: the parameters must outlive the Lookup and must not change, since the
    // index stores places in them.
    explicit Lookup(const Params& params) : params_(params) {}

    // The first parameter named `name`, or nullptr.
    const Value* find(std::string_view name) const {
        if (params_.size() <= LINEAR_LOOKUP_MAX) return text::find(params_, name);
        // An empty index means it has not been made yet; it cannot mean there are no parameters,
        // as this branch has more than the linear limit.
        if (order_.empty()) {
            order_.resize(params_.size());
            for (std::size_t i = 0; i < order_.size(); ++i) order_[i] = i;
            // Stable, so of two parameters with one name the first stays first.
            std::stable_sort(order_.begin(), order_.end(),
                             [this](std::size_t a, std::size_t b) { return params_[a].name < params_[b].name; });
        }
        // Finds the first entry not below `name`. Among equal names that is the earliest
        // parameter, so both ways of searching agree on duplicates.
        const auto it = std::lower_bound(order_.begin(), order_.end(), name,
                                         [this](std::size_t i, std::string_view n) { return params_[i].name < n; });
        if (it == order_.end() || params_[*it].name != name) return nullptr;
        return &params_[*it].value;
    }

private:
    // Up to this many parameters (every template of the program's own) an index costs more than it saves.
    static constexpr std::size_t LINEAR_LOOKUP_MAX = 16;

    const Params& params_;
    // Filled by the const `find` on first use, hence mutable.
    mutable std::vector<std::size_t> order_;  // places in `params_` sorted by name; empty until needed
};

// A parameter after a conversion, made once per parameter and conversion in one `format` call: a
// template may convert one long parameter in every field ("{a!r:.1}" ten thousand times), and each
// conversion reads the whole value.
class Conversions {
public:
    // Keyed by the address of the value, so values must stay where they are for the whole call.
    // The reference returned stays good while later fields add conversions, because a std::map
    // does not move its entries.
    const std::string& of(const Value& v, char conversion) {
        auto [it, made] = made_.try_emplace({&v, conversion});
        if (made) {
            try {
                it->second = convert(v, conversion);
            } catch (...) {
                // try_emplace has already stored an empty text; left there, it would be handed out
                // as the finished conversion next time.
                made_.erase(it);
                throw;
            }
        }
        return it->second;
    }

private:
    std::map<std::pair<const Value*, char>, std::string> made_;
};

// The text a template makes, held within MAX_FORMATTED_BYTES: what would go past it is cut at the last
// whole character that fits, and the template is read no further.
class Output {
public:
    // After the first cut every further piece is ignored, even one that would fit, so the result
    // is a true beginning of the full text and has no gaps.
    void add(std::string_view piece) {
        if (cut_) return;
        // Cannot go below zero: what is appended is cut to the room left, so the text stays within
        // the limit.
        const std::size_t room = MAX_FORMATTED_BYTES - text_.size();
        if (piece.size() > room) {
            piece = piece.substr(0, whole_prefix(piece, room));
            cut_ = true;
        }
        text_.append(piece);
    }
    bool cut() const { return cut_; }
    // Moves the text out, so it is the last call on an Output; ask `cut` beside it if needed.
    std::string take() { return std::move(text_); }
    void reserve(std::size_t n) { text_.reserve(std::min(n, MAX_FORMATTED_BYTES)); }

private:
    std::string text_;
    bool cut_ = false;
};

// What all levels of one `format` call share: fields inside a spec use the same parameters, index
// and finished conversions as those outside.
struct Fields {
    const Lookup& params;
    Conversions& conversions;
};

// Declared ahead because `render_field` calls it for fields inside a spec, and it calls
// `render_field` in turn.
void render(std::string_view tmpl, Fields& fields, int depth, Output& out);

void render_field(std::string_view name, char conversion, std::string_view spec, bool spec_has_fields,
                  Fields& fields, int depth, Output& out) {
    // The first of either character; npos is the largest value, so it wins only when both are
    // missing.
    const std::size_t split = std::min(name.find('.'), name.find('['));
    const std::string_view first = name.substr(0, std::min(split, name.size()));

    bool numeric = true;  // empty or all decimal digits: a positional field
    for (std::size_t i = 0; i < first.size() && numeric;) {
        const Decoded d = decode_at(first, i);
        numeric = decimal_value(d.cp) >= 0;
        i += d.len;
    }
    // Covers "{}" and "{0}", in any script's digits. Tested before the lookup, so a parameter
    // whose name is all digits cannot be reached.
    if (numeric) throw FormatError("Replacement index out of range: only named fields are filled");
    if (split < name.size()) throw FormatError("Attribute and index lookup are not supported: " + std::string(name));
    const Value* value = fields.params.find(first);
    if (!value) throw FormatError("KeyError: '" + std::string(first) + "'");

    // Made before the spec is expanded, so an unknown conversion is reported ahead of an error
    // inside the spec.
    const std::string* converted = conversion ? &fields.conversions.of(*value, conversion) : nullptr;

    std::string expanded;
    if (spec_has_fields) {
        // The expanded spec gets an Output of its own and does not mix with the text made so far.
        // `expanded` is declared outside the block because `spec` looks into it until the end of
        // the function.
        Output inner;
        render(spec, fields, depth - 1, inner);
        expanded = inner.take();
        spec = expanded;
    }
    const auto* text = std::get_if<std::string>(value);
    // A converted value is a string, so its spec follows the string rules even for numbers:
    // "{n!s:5}" pads on the right, "{n:5}" on the left.
    if (converted) {
        if (spec.empty()) out.add(*converted);
        else out.add(format_str(*converted, spec));
    } else if (text && spec.empty()) {
        out.add(*text);  // not copied first: only what fits is read
    } else {
        out.add(format_value(*value, spec));
    }
}

// Alternates between a stretch of literal text and one field. `depth` counts the levels still
// allowed: `format` starts with MAX_NESTING, each spec with fields takes one, and 0 raises.
void render(std::string_view tmpl, Fields& fields, int depth, Output& out) {
    if (depth <= 0) throw FormatError("Max string recursion exceeded");
    const std::size_t n = tmpl.size();
    std::size_t i = 0;
    // Once the output is full the rest of the template is not read, so errors further on are not
    // reported.
    while (i < n && !out.cut()) {
        // Literal text up to the next brace; a doubled brace stands for itself.
        const std::size_t start = i;
        char c = '\0';
        bool markup = false;
        while (i < n) {
            c = tmpl[i++];
            if (c == '{' || c == '}') {
                markup = true;
                break;
            }
        }
        // `i` is already past the brace, so this says whether a character follows it. The two
        // checks below rule out a brace at the very end, which makes reading tmpl[i] after them
        // valid.
        const bool at_end = i >= n;
        std::size_t len = i - start;
        if (markup && c == '}' && (at_end || tmpl[i] != '}'))
            throw FormatError("Single '}' encountered in format string");
        if (markup && c == '{' && at_end) throw FormatError("Single '{' encountered in format string");
        if (markup) {
            // For a doubled brace the first one is kept in the literal piece and the second
            // skipped: "a{{b" adds "a{" and, on the next round, "b". A single '{' is taken off the
            // piece instead and opens a field.
            if (tmpl[i] == c) {
                ++i;
                markup = false;
            } else {
                --len;
            }
        }
        out.add(tmpl.substr(start, len));
        if (!markup) continue;

        // A field: name, then "!" conversion, then ":" spec, up to the matching "}".
        const std::size_t name_start = i;
        c = '\0';
        while (i < n) {
            c = tmpl[i++];
            if (c == '{') throw FormatError("unexpected '{' in field name");
            // Between brackets, braces, colons and exclamation marks do not end the name.
            // `render_field` then refuses such a lookup, with the whole name in its message.
            if (c == '[') {
                while (i < n && tmpl[i] != ']') ++i;
                continue;
            }
            if (c == '}' || c == ':' || c == '!') break;
        }
        // `i` is one past the character that ended the name. If the template ran out instead, this
        // name is wrong but unused, as the check at the end of the chain raises.
        const std::string_view name = tmpl.substr(name_start, i - 1 - name_start);
        char conversion = '\0';
        std::string_view spec;
        bool spec_has_fields = false;
        if (c == '!' || c == ':') {
            bool spec_follows = true;
            if (c == '!') {
                if (i >= n) throw FormatError("end of string while looking for conversion specifier");
                conversion = tmpl[i++];
                // A template that ends right after the conversion keeps `spec_follows` and fails
                // below for want of its closing brace.
                if (i < n) {
                    c = tmpl[i++];
                    if (c == '}') spec_follows = false;
                    else if (c != ':') throw FormatError("expected ':' after conversion specifier");
                }
            }
            if (spec_follows) {
                const std::size_t spec_start = i;
                // The field's own open brace. In "{a:{w}}" the inner brace makes it 2, the first
                // '}' 1 and the second 0, so the spec is "{w}".
                int count = 1;
                while (i < n && count > 0) {
                    c = tmpl[i++];
                    if (c == '{') {
                        // Spares plain specs the second pass: `render_field` expands a spec only
                        // when this is set.
                        spec_has_fields = true;
                        ++count;
                    } else if (c == '}') {
                        --count;
                    }
                }
                if (count > 0) throw FormatError("unmatched '{' in format spec");
                spec = tmpl.substr(spec_start, i - 1 - spec_start);
            }
        } else if (c != '}') {
            throw FormatError("expected '}' before end of string");
        }
        render_field(name, conversion, spec, spec_has_fields, fields, depth, out);
    }
}

}  // namespace

// No type and no precision make `format_float` use the shortest digits that read back as v, with
// ".0" kept: 1.0, 0.1, 1e+16. Without a width the alignment has no effect.
std::string repr(double v) {
    Spec spec;
    spec.align = '>';
    return format_float(v, spec);
}

std::string repr(std::string_view s) { return quote(s, false); }

std::string str(const Value& v) {
    struct {
        std::string operator()(std::monostate) const { return "None"; }
        std::string operator()(bool b) const { return b ? "True" : "False"; }
        std::string operator()(long long i) const { return std::to_string(i); }
        std::string operator()(double d) const { return repr(d); }
        std::string operator()(const std::string& s) const { return s; }
    } visitor;
    return std::visit(visitor, v);
}

// An empty spec means str, also for None and bool; any other spec treats bool as an integer and
// refuses None. True is "True" with no spec, and "1" with "d".
std::string format_value(const Value& v, std::string_view spec) {
    if (spec.empty()) return str(v);
    struct {
        std::string_view spec;
        std::string operator()(std::monostate) const {
            throw FormatError("unsupported format string passed to NoneType.__format__");
        }
        std::string operator()(bool b) const { return format_int_value(b ? 1 : 0, spec, "bool"); }
        std::string operator()(long long i) const { return format_int_value(i, spec, "int"); }
        std::string operator()(double d) const {
            // Parsed with '\0' as the default type, which `format_float` takes as its sign to work
            // like repr.
            const Spec parsed = parse_spec(spec, '\0', '>', "float");
            switch (parsed.type) {
            case '\0': case 'e': case 'E': case 'f': case 'F': case 'g': case 'G': case '%':
                return format_float(d, parsed);
            case 'n':
                unsupported_type(parsed);
            default:
                unknown_type(parsed, "float");
            }
        }
        std::string operator()(const std::string& s) const { return format_str(s, spec); }
    } visitor{spec};
    return std::visit(visitor, v);
}

// The lookup, conversions and output live for this one call. `cut` may be null; it is set only on
// a normal return, so after a FormatError it holds what it held before.
std::string format(std::string_view tmpl, const Params& params, bool* cut) {
    const Lookup lookup(params);
    Conversions conversions;
    Fields fields{lookup, conversions};
    Output out;
    // Enough for literal text and short values; longer results grow as needed, up to the output's
    // limit.
    out.reserve(tmpl.size() + 16);
    render(tmpl, fields, MAX_NESTING, out);
    if (cut) *cut = out.cut();
    return out.take();
}

// The largest cut at or below n that splits no valid character. With the bytes 61 E2 82 AC and n =
// 3, it steps back over 82 to E2, whose sequence would end at 4, and returns 1. Three steps back
// are enough because a sequence has at most four bytes.
std::size_t whole_prefix(std::string_view s, std::size_t n) {
    if (n >= s.size()) return s.size();
    // Back from the cut to the start of the character it falls in: a valid sequence that reaches past
    // the cut goes whole; bytes that are not UTF-8 are characters of their own and may be cut between.
    for (std::size_t start = n, back = 0; start > 0 && back < 3; ++back) {
        --start;
        const Step st = strict_step(s, start);
        // A sequence that ends at or before the cut leaves n as it is.
        if (st.ok && st.len > 1) return start + st.len > n ? start : n;
        // Any byte that is not a continuation byte ends the search, as no earlier sequence can
        // reach across it.
        if ((static_cast<unsigned char>(s[start]) & 0xC0u) != 0x80u) break;
    }
    return n;
}

// Returns the first match in order, or nullptr. The pointer leads into `params` and is good only
// while they stay unchanged.
const Value* find(const Params& params, std::string_view name) {
    for (const Param& p : params)
        if (p.name == name) return &p.value;
    return nullptr;
}

// ------------------------------------------------------ player files --

namespace {

// U+FFFD as UTF-8, the same character that `to_utf16` and `code_points` put for an invalid
// sequence.
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";


// Expects a code point up to U+10FFFF that is not a surrogate; it does not check. 0x20AC takes the
// three-byte branch: E2 from the top bits, then 82 and AC from six bits each.
void append_utf8(std::string& out, char32_t cp) {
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

// Python's str.isspace().
bool is_python_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point that ends at byte `end` (exclusive), or an invalid step.
Step strict_step_before(std::string_view s, std::size_t end) {
    // Needs end > 0. Walks back over continuation bytes to the possible start, at most four bytes
    // in all, and decodes forward from there.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    const Step st = strict_step(s, start);
    // The character found must end exactly at `end`; a stray continuation byte after a complete
    // character would otherwise be passed over.
    if (st.ok && start + st.len == end) return st;
    return {0, 1, false};
}

// The C.UTF-8 locale for case mapping beyond ASCII, made once; 0 when the system has none.
locale_t utf8_locale() {
    // A function-local static: made at the first call, also when several threads arrive at once,
    // and kept until the program ends.
    static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

// Puts one replacement for each invalid sequence, not for each byte: E2 82 41 becomes one U+FFFD
// and the letter A. The result is valid UTF-8 and may be longer than the input, as one bad byte
// turns into three.
std::string decode_utf8_replace(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Step st = strict_step(bytes, i);
        if (st.ok)
            out.append(bytes.substr(i, st.len));
        else
            out.append(REPLACEMENT_CHARACTER);
        i += st.len;
    }
    return out;
}

// Overlong forms, encoded surrogates and a sequence cut off at the end all count as invalid; an
// empty text is valid.
bool is_valid_utf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const Step st = strict_step(bytes, i);
        if (!st.ok) return false;
        i += st.len;
    }
    return true;
}

std::u16string to_utf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Step st = strict_step(bytes, i);
        char32_t cp = st.ok ? st.cp : 0xFFFD;
        // Beyond 16 bits a pair is written, ten bits in each half. U+1F600 less 0x10000 is 0xF600,
        // which gives D83D and DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
        i += st.len;
    }
    return out;
}

// One element per character, with U+FFFD for each invalid sequence; turning the result back with
// `utf8` therefore restores valid text exactly, but not invalid bytes.
std::u32string code_points(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Step st = strict_step(bytes, i);
        out += st.ok ? st.cp : char32_t{0xFFFD};
        i += st.len;
    }
    return out;
}

std::string utf8(std::u32string_view code_points) {
    std::string out;
    for (const char32_t cp : code_points) append_utf8(out, cp);
    return out;
}

// Breaks at \n, \r and \r\n, without keeping them. "a\n\nb" gives a, an empty line and b.
// Searching by bytes is sound in UTF-8, as these two values do not occur inside longer characters.
std::vector<std::string> split_lines(std::string_view s) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\n' && s[i] != '\r') continue;
        lines.emplace_back(s.substr(start, i - start));
        // Steps over the second half of \r\n, which would otherwise count as an extra empty line.
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A break at the very end opens no further line: "a\n" is one line, and an empty text has
    // none.
    if (start < s.size()) lines.emplace_back(s.substr(start));
    return lines;
}

// Steps back character by character, since some blanks take two or three bytes. Stops at an
// invalid byte, which counts as text. The result is a view into s, so it lasts only as long as the
// text behind it.
std::string_view rstrip(std::string_view s) {
    std::size_t end = s.size();
    while (end > 0) {
        const Step st = strict_step_before(s, end);
        if (!st.ok || !is_python_space(st.cp)) break;
        end -= st.len;
    }
    return s.substr(0, end);
}

std::string_view strip(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        const Step st = strict_step(s, begin);
        if (!st.ok || !is_python_space(st.cp)) break;
        begin += st.len;
    }
    // Passing on only what is left keeps the two ends from crossing: a text of blanks alone is
    // empty by now.
    return rstrip(s.substr(begin));
}

// ASCII letters go without the locale; others are mapped one code point to one, so a mapping that
// needs several is not made. The length in bytes may change.
std::string lower(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += lower_ascii(static_cast<char>(b));
            ++i;
            continue;
        }
        const Step st = strict_step(s, i);
        // Invalid bytes are kept unchanged, and so is everything beyond ASCII on a system without
        // the locale.
        if (!st.ok || utf8_locale() == static_cast<locale_t>(0)) {
            out.append(s.substr(i, st.len));
        } else {
            append_utf8(out, static_cast<char32_t>(towlower_l(static_cast<wint_t>(st.cp), utf8_locale())));
        }
        i += st.len;
    }
    return out;
}

// Makes control characters and invalid bytes visible, so the result holds no line break or
// terminal control. Other text is copied as it stands.
std::string escape_controls(std::string_view s) {
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const Step st = strict_step(s, i);
        // Besides the ASCII controls and 0x7F, the range 0x80 to 0x9F is escaped, byte by byte and
        // not as a code point: U+0085 comes out as \xc2\x85.
        if (st.ok && !(st.cp < 0x20 || (st.cp >= 0x7F && st.cp < 0xA0))) {
            out.append(s.substr(i, st.len));
        } else {
            for (std::size_t k = 0; k < st.len; ++k) {
                const auto b = static_cast<unsigned char>(s[i + k]);
                out += "\\x";
                out += HEX[b >> 4];
                out += HEX[b & 0xF];
            }
        }
        i += st.len;
    }
    return out;
}

}  // namespace text
