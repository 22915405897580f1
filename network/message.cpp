#include "network/message.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <unordered_set>

namespace network {

namespace dom = simdjson::dom;

// ---- Value ------------------------------------------------------------------------------------------

bool Value::is_null() const { return present_ && el_.is_null(); }
bool Value::is_object() const { return present_ && el_.is_object(); }
bool Value::is_array() const { return present_ && el_.is_array(); }
bool Value::is_string() const { return present_ && el_.is_string(); }
bool Value::is_number() const { return present_ && el_.is_number(); }
bool Value::is_bool() const { return present_ && el_.is_bool(); }

Value Value::operator[](std::string_view key) const {
    Value missing;
    missing.key_ = key;
    if (!is_object()) return missing;
    // The first member of that name, as the protocol's readers always took it.
    for (auto field : dom::object(el_))
        if (field.key == key) return Value(field.value, field.key, -1);
    return missing;
}

Value Value::at(std::size_t i) const {
    if (!is_array()) return {};
    auto r = dom::array(el_).at(i);
    if (r.error()) return {};
    return Value(r.value_unsafe(), {}, static_cast<long>(i));
}

std::size_t Value::size() const {
    if (is_object()) return dom::object(el_).size();
    if (is_array()) return dom::array(el_).size();
    return 0;
}

std::string Value::kind() const {
    if (!present_) return "absent";
    switch (el_.type()) {
        case dom::element_type::ARRAY: return "a list";
        case dom::element_type::OBJECT: return "an object";
        case dom::element_type::INT64:
        case dom::element_type::UINT64:
        case dom::element_type::DOUBLE: return "a number";
        case dom::element_type::STRING: return "a text";
        case dom::element_type::BOOL: return "a boolean";
        case dom::element_type::NULL_VALUE: return "null";
    }
    return "?";
}

std::string Value::where() const {
    if (index_ >= 0) return "[" + std::to_string(index_) + "]";
    if (!key_.empty()) return "\"" + std::string(key_) + "\"";
    return "the message";
}

void Value::fail(const char* expected) const {
    throw BadMessage(where() + " is " + kind() + ", expected " + expected);
}

std::string_view Value::str() const {
    if (!is_string()) fail("a text");
    return el_.get_string().value_unsafe();
}
std::string Value::str_or(std::string_view fallback) const {
    if (!present_ || el_.is_null()) return std::string(fallback);
    return std::string(str());
}

double Value::num() const {
    if (!is_number()) fail("a number");
    return el_.get_double().value_unsafe();
}
double Value::num_or(double fallback) const {
    if (!present_ || el_.is_null()) return fallback;
    return num();
}

std::int64_t Value::integer() const {
    if (!is_number()) fail("a whole number");
    if (el_.is_int64()) return el_.get_int64().value_unsafe();
    if (el_.is_uint64()) fail("a whole number in range");
    const double d = std::trunc(el_.get_double().value_unsafe());
    // 2^63 is the first double past the range; NaN cannot come from JSON.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) fail("a whole number in range");
    return static_cast<std::int64_t>(d);
}
std::int64_t Value::integer_or(std::int64_t fallback) const {
    if (!present_ || el_.is_null()) return fallback;
    return integer();
}
int Value::int_or(int fallback) const {
    const std::int64_t v = integer_or(fallback);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) fail("a whole number in range");
    return static_cast<int>(v);
}

bool Value::boolean() const {
    if (!is_bool()) fail("true or false");
    return el_.get_bool().value_unsafe();
}
bool Value::boolean_or(bool fallback) const {
    if (!present_ || el_.is_null()) return fallback;
    return boolean();
}

std::string Value::json() const {
    if (!present_) return "";
    return simdjson::minify(el_);
}

namespace {

nlohmann::ordered_json copy(dom::element e) {
    switch (e.type()) {
        case dom::element_type::ARRAY: {
            auto out = nlohmann::ordered_json::array();
            for (dom::element x : dom::array(e)) out.push_back(copy(x));
            return out;
        }
        case dom::element_type::OBJECT: {
            // The first member of a name wins, as everywhere in the reader. The names are tracked in a
            // set of their own and members appended: the ordered object finds a name by a linear
            // search, so looking each one up there would cost quadratic time on a large object.
            auto out = nlohmann::ordered_json::object();
            auto& members = out.get_ref<nlohmann::ordered_json::object_t&>();
            const dom::object object(e);
            std::unordered_set<std::string_view> names;
            names.reserve(object.size());
            members.reserve(object.size());
            for (auto field : object)
                if (names.insert(field.key).second) members.emplace_back(std::string(field.key), copy(field.value));
            return out;
        }
        case dom::element_type::INT64: return e.get_int64().value_unsafe();
        case dom::element_type::UINT64: return e.get_uint64().value_unsafe();
        case dom::element_type::DOUBLE: return e.get_double().value_unsafe();
        case dom::element_type::STRING: return std::string(e.get_string().value_unsafe());
        case dom::element_type::BOOL: return e.get_bool().value_unsafe();
        case dom::element_type::NULL_VALUE: return nullptr;
    }
    return nullptr;
}

// One parser per thread (the receive thread, and the main thread for tests): its buffers are reused
// from frame to frame; each message gets a document of its own.
dom::parser& thread_parser() {
    thread_local dom::parser parser = [] {
        dom::parser p(MAX_FRAME_BYTES);
        // A failure here leaves the default depth limit, which parse() sets again before each frame.
        [[maybe_unused]] const auto ignored = p.allocate(64 * 1024, MAX_DEPTH);
        return p;
    }();
    return parser;
}

}  // namespace

nlohmann::ordered_json Value::to_json() const {
    if (!present_) return nullptr;
    return copy(el_);
}

// ---- Message ----------------------------------------------------------------------------------------

Message::Message() : doc_(std::make_unique<dom::document>()) {}
Message::~Message() = default;
Message::Message(Message&&) noexcept = default;
Message& Message::operator=(Message&&) noexcept = default;

std::optional<Message> Message::parse(std::string_view text, std::string* error) {
    if (text.size() > MAX_FRAME_BYTES) {
        if (error)
            *error = "frame of " + std::to_string(text.size()) + " bytes is larger than the limit of " +
                     std::to_string(MAX_FRAME_BYTES) + " bytes";
        return std::nullopt;
    }
    Message m;
    dom::parser& parser = thread_parser();
    if (parser.max_depth() > MAX_DEPTH && parser.allocate(parser.capacity(), MAX_DEPTH) != simdjson::SUCCESS) {
        if (error) *error = "out of memory";
        return std::nullopt;
    }
    auto r = parser.parse_into_document(*m.doc_, text.data(), text.size(), true);
    if (r.error()) {
        if (error) *error = simdjson::error_message(r.error());
        return std::nullopt;
    }
    m.bytes_ = text.size();
    return m;
}

Message Message::from(std::string_view text) {
    std::string error;
    auto m = parse(text, &error);
    if (!m) throw std::invalid_argument("not a message: " + error);
    return std::move(*m);
}

Value Message::root() const { return Value(doc_->root(), {}, -1); }

std::string_view Message::type() const {
    const Value t = root()["type"];
    return t.is_string() ? t.str() : std::string_view{};
}

}  // namespace network
