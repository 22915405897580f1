#include "utils/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace json_read {
namespace {

// A number too large for a double, found by the scan: which number of the text it is (counting
// every number from 0, in text order) and its sign.
struct HugeNumber {
    std::size_t index;
    bool negative;
};

struct Scan {
    bool ok = true;
    std::vector<HugeNumber> huge;  // filled only when asked for
    std::vector<std::pair<std::size_t, std::size_t>> huge_spans;  // their offsets and lengths
};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool in_number(char c) { return is_digit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// True when a JSON number's magnitude is beyond a double (as opposed to too small for one): the
// decimal exponent of its first non-zero digit is positive. Only asked when the conversion was out
// of range, so the exponent is near +308 or -308 and never close to 0.
bool overflows(std::string_view token) {
    std::size_t i = 0;
    if (i < token.size() && token[i] == '-') ++i;
    long long lead = std::numeric_limits<long long>::min();  // decimal exponent of the first non-zero digit
    long long int_digits = 0;
    for (; i < token.size() && is_digit(token[i]); ++i, ++int_digits)
        if (token[i] != '0' && lead == std::numeric_limits<long long>::min()) lead = int_digits;
    if (lead != std::numeric_limits<long long>::min()) lead = int_digits - lead - 1;
    if (i < token.size() && token[i] == '.') {
        ++i;
        for (long long f = 1; i < token.size() && is_digit(token[i]); ++i, ++f)
            if (token[i] != '0' && lead == std::numeric_limits<long long>::min()) lead = -f;
    }
    if (lead == std::numeric_limits<long long>::min()) return false;  // zero is never out of range
    long long exp = 0;
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        bool neg = false;
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) neg = token[i++] == '-';
        // Saturated far beyond any double's exponent; the sum below cannot overflow.
        constexpr long long CAP = 1'000'000'000;
        for (; i < token.size() && is_digit(token[i]); ++i) exp = std::min(CAP, exp * 10 + (token[i] - '0'));
        if (neg) exp = -exp;
    }
    return lead + exp > 0;
}

// One pass over the text that skips the insides of strings: checks the nesting depth and, when
// asked, finds the numbers too large for a double. Never recurses.
Scan scan(std::string_view text, int max_depth, bool find_huge) {
    Scan out;
    int depth = 0;
    std::size_t numbers = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i)
                if (text[i] == '\\') ++i;  // the escaped character cannot end the string
            ++i;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) {
                out.ok = false;
                return out;
            }
            ++i;
        } else if (c == ']' || c == '}') {
            if (depth > 0) --depth;
            ++i;
        } else if (c == '-' || is_digit(c)) {
            const std::size_t start = i;
            while (i < text.size() && in_number(text[i])) ++i;
            if (find_huge) {
                const std::string_view token = text.substr(start, i - start);
                double v = 0.0;
                const auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
                if (ec == std::errc::result_out_of_range && ptr == token.data() + token.size() && overflows(token)) {
                    out.huge.push_back({numbers, token.front() == '-'});
                    out.huge_spans.emplace_back(start, token.size());
                }
            }
            ++numbers;
        } else {
            ++i;
        }
    }
    return out;
}

// Builds the document as the library's own builder does, with the numbers the scan found too large
// read as infinities. They were replaced by 0 in the text the library parses; numbers are counted in
// the same text order as the scan counted them.
class InfinityBuilder {
public:
    InfinityBuilder(Json& root, const std::vector<HugeNumber>& huge) : dom_(root, false), huge_(huge) {}

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    bool number_integer(Json::number_integer_t v) { return huge_next() ? infinity() : dom_.number_integer(v); }
    bool number_unsigned(Json::number_unsigned_t v) { return huge_next() ? infinity() : dom_.number_unsigned(v); }
    bool number_float(Json::number_float_t v, const Json::string_t& s) {
        return huge_next() ? infinity() : dom_.number_float(v, s);
    }
    bool string(Json::string_t& v) { return dom_.string(v); }
    bool binary(Json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return dom_.start_object(n); }
    bool key(Json::string_t& v) { return dom_.key(v); }
    bool end_object() { return dom_.end_object(); }
    bool start_array(std::size_t n) { return dom_.start_array(n); }
    bool end_array() { return dom_.end_array(); }
    bool parse_error(std::size_t pos, const std::string& token, const nlohmann::detail::exception& e) {
        return dom_.parse_error(pos, token, e);
    }
    bool is_errored() const { return dom_.is_errored(); }

private:
    bool huge_next() {
        const bool hit = next_ < huge_.size() && huge_[next_].index == counted_;
        ++counted_;
        return hit;
    }
    bool infinity() {
        const double inf = std::numeric_limits<double>::infinity();
        const bool negative = huge_[next_++].negative;
        return dom_.number_float(negative ? -inf : inf, "");
    }

    nlohmann::detail::json_sax_dom_parser<Json> dom_;
    const std::vector<HugeNumber>& huge_;
    std::size_t counted_ = 0;  // numbers seen so far
    std::size_t next_ = 0;     // the next huge number to meet
};

}  // namespace

std::optional<Json> parse(std::string_view text, const Limits& limits, HugeNumbers huge) {
    if (text.size() > limits.max_bytes) return std::nullopt;
    // A byte-order mark is not part of JSON text (the library would skip it; our files never have one).
    if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
    const Scan found = scan(text, limits.max_depth, huge == HugeNumbers::infinity);
    if (!found.ok) return std::nullopt;
    try {
        if (found.huge.empty()) {
            Json doc = Json::parse(text, nullptr, /*allow_exceptions=*/false);
            if (doc.is_discarded()) return std::nullopt;
            return doc;
        }
        std::string patched(text);
        for (const auto& [at, len] : found.huge_spans) patched.replace(at, len, len, ' ').at(at) = '0';
        Json doc;
        InfinityBuilder builder(doc, found.huge);
        if (!Json::sax_parse(patched, &builder) || builder.is_errored()) return std::nullopt;
        return doc;
    } catch (const std::bad_alloc&) {
        throw;  // running out of memory is the caller's to report
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

}  // namespace json_read
