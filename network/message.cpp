#include "network/message.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>
#include <simdjson.h>

namespace network {

namespace dom = simdjson::dom;
using simdjson::internal::tape_ref;
using simdjson::internal::tape_type;

// The parser's document of one frame: its tape (one word per value, containers pointing past their
// ends) and its strings.
struct ParsedFrame {
    dom::document doc;
};

// The tape of a frame, as simdjson lays it out: a word per value (its type in the top byte; a
// container's word gives the place after its closing word, a string's the offset of its length and
// bytes in the string buffer), and a second word holding a number's value.
struct Tape {
    const std::uint64_t* words;
    const std::uint8_t* strings;

    explicit Tape(const ParsedFrame* frame) : words(frame->doc.tape.get()), strings(frame->doc.string_buf.get()) {}

    tape_type type(std::size_t i) const { return static_cast<tape_type>(words[i] >> 56); }
    // The closing word of the container at `i`.
    std::size_t closing(std::size_t i) const { return static_cast<std::uint32_t>(words[i]) - 1; }
    // The place after the value at `i`. Branches rather than a jump table over the types: the types
    // of consecutive values vary, and an indirect jump would be mispredicted on many of them.
    std::size_t after(std::size_t i) const {
        const std::uint64_t word = words[i];
        const auto t = static_cast<tape_type>(word >> 56);
        if (t == tape_type::START_OBJECT || t == tape_type::START_ARRAY) return static_cast<std::uint32_t>(word);
        const bool number = t == tape_type::INT64 || t == tape_type::UINT64 || t == tape_type::DOUBLE;
        return i + 1 + static_cast<std::size_t>(number);
    }
    // The key at `i`: its length, its bytes, and its first 8 bytes as a word (bytes past the key's end
    // included: the string buffer has padding past its last string, so 8 bytes can always be read).
    struct Head {
        const char* chars;
        std::uint32_t length;
        std::uint64_t word;
        bool is(const Value::Key& key) const {
            if ((word & key.mask) != key.head || length != key.name.size()) return false;
            return length <= 8 || std::memcmp(chars + 8, key.name.data() + 8, length - 8) == 0;
        }
    };
    Head head(std::size_t i) const {
        const std::uint8_t* at = strings + (words[i] & simdjson::internal::JSON_VALUE_MASK);
        Head h;
        std::memcpy(&h.length, at, sizeof h.length);
        h.chars = reinterpret_cast<const char*>(at + sizeof h.length);
        std::memcpy(&h.word, h.chars, sizeof h.word);
        return h;
    }
    std::string_view string(std::size_t i) const {
        const std::uint8_t* at = strings + (words[i] & simdjson::internal::JSON_VALUE_MASK);
        std::uint32_t length;
        std::memcpy(&length, at, sizeof length);
        return {reinterpret_cast<const char*>(at + sizeof length), length};
    }
};

struct ValueReader {
    static tape_ref ref(const Value& v) { return tape_ref(&v.frame_->doc, v.at_); }
    static tape_type type(const Value& v) { return static_cast<tape_type>(v.frame_->doc.tape[v.at_] >> 56); }
    static bool is(const Value& v, tape_type t) { return v.frame_ && type(v) == t; }

    static Value make(const ParsedFrame* frame, std::size_t at, std::string_view key, long index) {
        Value v;
        v.frame_ = frame;
        v.at_ = static_cast<std::uint32_t>(at);
        v.key_ = key;
        v.index_ = static_cast<std::int32_t>(index);
        return v;
    }
    static Value missing(std::string_view key) {
        Value v;
        v.key_ = key;
        return v;
    }
    static void set(Value& v, const ParsedFrame* frame, std::size_t at, std::string_view key, long index) {
        v.frame_ = frame;
        v.at_ = static_cast<std::uint32_t>(at);
        v.index_ = static_cast<std::int32_t>(index);
        v.key_ = key;
    }

    // Calls f(key, place of the value) for each member of the object at `v` in order, until f gives true.
    template <class F>
    static void walk_fields(const Value& v, F f) {
        const Tape tape(v.frame_);
        const std::size_t end = tape.closing(v.at_);
        for (std::size_t i = v.at_ + 1; i < end; i = tape.after(i + 1))
            if (f(tape.string(i), i + 1)) return;
    }
    // Calls f(place of the element) for each element of the array at `v` in order, until f gives true.
    template <class F>
    static void walk_elements(const Value& v, F f) {
        const Tape tape(v.frame_);
        const std::size_t end = tape.closing(v.at_);
        for (std::size_t i = v.at_ + 1; i < end; i = tape.after(i))
            if (f(i)) return;
    }

    static dom::element element(const Value& v) {
        // The parser's element is nothing but its tape reference; it offers no public way to make one
        // for a place on the tape.
        static_assert(sizeof(dom::element) == sizeof(tape_ref));
        static_assert(std::is_trivially_copyable_v<dom::element> && std::is_trivially_copyable_v<tape_ref>);
        return std::bit_cast<dom::element>(ref(v));
    }
};

namespace {

using R = ValueReader;

// Keys are short: comparing them in place costs less than a call to memcmp.
bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool absent_or_null(const Value& v) { return !v.present() || R::type(v) == tape_type::NULL_VALUE; }

}  // namespace

// ---- Value ------------------------------------------------------------------------------------------

bool Value::is_null() const { return R::is(*this, tape_type::NULL_VALUE); }
bool Value::is_object() const { return R::is(*this, tape_type::START_OBJECT); }
bool Value::is_array() const { return R::is(*this, tape_type::START_ARRAY); }
bool Value::is_string() const { return R::is(*this, tape_type::STRING); }
bool Value::is_number() const {
    if (!frame_) return false;
    const tape_type t = R::type(*this);
    return t == tape_type::INT64 || t == tape_type::UINT64 || t == tape_type::DOUBLE;
}
bool Value::is_bool() const {
    if (!frame_) return false;
    const tape_type t = R::type(*this);
    return t == tape_type::TRUE_VALUE || t == tape_type::FALSE_VALUE;
}

Value Value::operator[](std::string_view key) const {
    if (!is_object()) return R::missing(key);
    // The first member of that name, as the protocol's readers always took it.
    Value found = R::missing(key);
    R::walk_fields(*this, [&](std::string_view name, std::size_t value) {
        if (!same_key(name, key)) return false;
        found = R::make(frame_, value, name, -1);
        return true;
    });
    return found;
}

void Value::pick(std::span<const Key> keys, std::span<Value> out) const {
    const std::size_t n = keys.size();
    if (n > MAX_KEYS) throw std::length_error("Value::pick: more than MAX_KEYS keys");
    for (std::size_t k = 0; k < n; ++k) R::set(out[k], nullptr, 0, keys[k].name, -1);
    if (!is_object() || n == 0) return;
    const Tape tape(frame_);
    const std::size_t end = tape.closing(at_);
    std::size_t next = 0;
    for (std::size_t i = at_ + 1; i < end; i = tape.after(i + 1)) {
        const Tape::Head name = tape.head(i);
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t j = next + k < n ? next + k : next + k - n;
            if (!name.is(keys[j])) continue;
            if (!out[j].present()) R::set(out[j], frame_, i + 1, keys[j].name, -1);
            next = j + 1 < n ? j + 1 : 0;
            break;
        }
    }
}

Value Value::at(std::size_t i) const {
    if (!is_array()) return {};
    Value found;
    std::size_t k = 0;
    R::walk_elements(*this, [&](std::size_t element) {
        if (k++ != i) return false;
        found = R::make(frame_, element, {}, static_cast<long>(i));
        return true;
    });
    return found;
}

std::size_t Value::size() const {
    if (!is_object() && !is_array()) return 0;
    return R::ref(*this).scope_count();
}

void Value::for_each_field(FunctionRef<void(std::string_view, const Value&)> f) const {
    if (!is_object()) fail("an object");
    R::walk_fields(*this, [&](std::string_view name, std::size_t value) {
        f(name, R::make(frame_, value, name, -1));
        return false;
    });
}

void Value::for_each(FunctionRef<void(const Value&)> f) const {
    if (!is_array()) fail("a list");
    long i = 0;
    R::walk_elements(*this, [&](std::size_t element) {
        f(R::make(frame_, element, {}, i++));
        return false;
    });
}

std::string Value::kind() const {
    if (!frame_) return "absent";
    switch (R::type(*this)) {
        case tape_type::START_ARRAY: return "a list";
        case tape_type::START_OBJECT: return "an object";
        case tape_type::INT64:
        case tape_type::UINT64:
        case tape_type::DOUBLE: return "a number";
        case tape_type::STRING: return "a text";
        case tape_type::TRUE_VALUE:
        case tape_type::FALSE_VALUE: return "a boolean";
        case tape_type::NULL_VALUE: return "null";
        default: break;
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
    return R::ref(*this).get_string_view();
}
std::string Value::str_or(std::string_view fallback) const {
    if (absent_or_null(*this)) return std::string(fallback);
    return std::string(str());
}

double Value::num() const {
    if (frame_) {
        const tape_ref t = R::ref(*this);
        switch (t.tape_ref_type()) {
            case tape_type::DOUBLE: return t.next_tape_value<double>();
            case tape_type::INT64: return static_cast<double>(t.next_tape_value<std::int64_t>());
            case tape_type::UINT64: return static_cast<double>(t.next_tape_value<std::uint64_t>());
            default: break;
        }
    }
    fail("a number");
}
double Value::num_or(double fallback) const {
    if (absent_or_null(*this)) return fallback;
    return num();
}

std::int64_t Value::integer() const {
    if (frame_) {
        const tape_ref t = R::ref(*this);
        switch (t.tape_ref_type()) {
            case tape_type::INT64: return t.next_tape_value<std::int64_t>();
            case tape_type::UINT64: {
                const auto u = t.next_tape_value<std::uint64_t>();
                if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    fail("a whole number in range");
                return static_cast<std::int64_t>(u);
            }
            case tape_type::DOUBLE: {
                const double d = std::trunc(t.next_tape_value<double>());
                // 2^63 is the first double past the range; NaN cannot come from JSON.
                if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) fail("a whole number in range");
                return static_cast<std::int64_t>(d);
            }
            default: break;
        }
    }
    fail("a whole number");
}
std::int64_t Value::integer_or(std::int64_t fallback) const {
    if (absent_or_null(*this)) return fallback;
    return integer();
}
int Value::int_or(int fallback) const {
    const std::int64_t v = integer_or(fallback);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) fail("a whole number in range");
    return static_cast<int>(v);
}

bool Value::boolean() const {
    if (!is_bool()) fail("true or false");
    return R::type(*this) == tape_type::TRUE_VALUE;
}
bool Value::boolean_or(bool fallback) const {
    if (absent_or_null(*this)) return fallback;
    return boolean();
}

std::string Value::json() const {
    if (!frame_) return "";
    return simdjson::minify(R::element(*this));
}

namespace {

nlohmann::ordered_json copy(const Value& v) {
    if (v.is_array()) {
        auto out = nlohmann::ordered_json::array();
        v.for_each([&](const Value& x) { out.push_back(copy(x)); });
        return out;
    }
    if (v.is_object()) {
        // The first member of a name wins, as everywhere in the reader. The names are tracked in a
        // set of their own and members appended: the ordered object finds a name by a linear search,
        // so looking each one up there would cost quadratic time on a large object.
        auto out = nlohmann::ordered_json::object();
        auto& members = out.get_ref<nlohmann::ordered_json::object_t&>();
        std::unordered_set<std::string_view> names;
        names.reserve(v.size());
        members.reserve(v.size());
        v.for_each_field([&](std::string_view key, const Value& value) {
            if (names.insert(key).second) members.emplace_back(std::string(key), copy(value));
        });
        return out;
    }
    const tape_ref t = R::ref(v);
    switch (t.tape_ref_type()) {
        case tape_type::INT64: return t.next_tape_value<std::int64_t>();
        case tape_type::UINT64: return t.next_tape_value<std::uint64_t>();
        case tape_type::DOUBLE: return t.next_tape_value<double>();
        case tape_type::STRING: return std::string(t.get_string_view());
        case tape_type::TRUE_VALUE: return true;
        case tape_type::FALSE_VALUE: return false;
        default: return nullptr;
    }
}

// One parser per thread (the receive thread, and the main thread for tests): its buffers are reused
// from frame to frame; each message gets a document of its own, from the document pool.
dom::parser& thread_parser() {
    thread_local dom::parser parser = [] {
        dom::parser p(MAX_FRAME_BYTES);
        // A failure here leaves the default depth limit, which parse() sets again before each frame.
        [[maybe_unused]] const auto ignored = p.allocate(64 * 1024, MAX_DEPTH);
        return p;
    }();
    return parser;
}

// Documents of ended messages, for the next frames. A new document is a fresh tape and string buffer
// sized to the frame (for a large frame, fresh pages, each faulted in as the parser writes it); a kept
// one is only written over. A message hands its document back when it ends, so a document is never
// reused while a message can still read it. Messages are parsed on the receive thread and end on the
// main thread, hence the lock.
//
// The pool is bounded so that memory is returned: it keeps at most KEPT documents; a frame takes the
// smallest kept one large enough; a large document is freed rather than reused for a frame needing
// less than 1/OVERSIZE of it, and when it has lain unused while IDLE_TAKES frames were parsed, so a
// burst of large frames does not hold its memory once the frames are small again.
class DocumentPool {
public:
    static constexpr std::size_t KEPT = 4;
    static constexpr std::size_t LARGE = 256 * 1024;  // capacity in frame bytes
    static constexpr std::size_t OVERSIZE = 8;
    static constexpr std::uint64_t IDLE_TAKES = 64;

    DocumentPool() { kept_.reserve(KEPT); }  // handing back never allocates

    std::unique_ptr<ParsedFrame> take(std::size_t bytes) {
        std::array<std::unique_ptr<ParsedFrame>, KEPT> freed;  // freed after the lock is released
        std::size_t n_freed = 0;
        std::unique_ptr<ParsedFrame> frame;
        {
            const std::lock_guard lock(mutex_);
            ++takes_;
            std::size_t best = kept_.size();
            for (std::size_t i = 0; i < kept_.size(); ++i) {
                const std::size_t capacity = kept_[i].frame->doc.capacity();
                const bool idle = takes_ - kept_[i].returned_at > IDLE_TAKES;
                if (capacity > LARGE && (idle || (capacity >= bytes && capacity / OVERSIZE > bytes))) {
                    freed[n_freed++] = std::move(kept_[i].frame);
                    continue;
                }
                if (capacity >= bytes && (best == kept_.size() || capacity < kept_[best].frame->doc.capacity()))
                    best = i;
            }
            if (best < kept_.size()) frame = std::move(kept_[best].frame);
            std::erase_if(kept_, [](const Kept& k) { return !k.frame; });
        }
        if (frame) return frame;
        frame = std::make_unique<ParsedFrame>();
        // Room for a somewhat larger frame, so that frames growing a little do not each need a new
        // document (only the pages a frame writes are ever touched). On failure the parser allocates.
        [[maybe_unused]] const auto ignored = frame->doc.allocate(std::min(MAX_FRAME_BYTES, bytes + bytes / 4));
        return frame;
    }

    void give_back(std::unique_ptr<ParsedFrame> frame) {
        const std::lock_guard lock(mutex_);
        if (kept_.size() < KEPT) {
            kept_.push_back({std::move(frame), takes_});
            return;
        }
        // Full: the document replaces the smallest kept one when larger, which spares the next large
        // frame an allocation. What is not kept is freed as `frame` ends, after the lock is released.
        auto smallest = std::min_element(kept_.begin(), kept_.end(), [](const Kept& a, const Kept& b) {
            return a.frame->doc.capacity() < b.frame->doc.capacity();
        });
        if (smallest->frame->doc.capacity() < frame->doc.capacity()) *smallest = {std::exchange(frame, {}), takes_};
    }

private:
    struct Kept {
        std::unique_ptr<ParsedFrame> frame;
        std::uint64_t returned_at = 0;  // the count of takes when it was handed back
    };
    std::mutex mutex_;
    std::vector<Kept> kept_;
    std::uint64_t takes_ = 0;
};

// Never destroyed: a message may end after the statics do.
DocumentPool& document_pool() {
    static auto* const pool = new DocumentPool;
    return *pool;
}

}  // namespace

nlohmann::ordered_json Value::to_json() const {
    if (!frame_) return nullptr;
    return copy(*this);
}

// ---- Message ----------------------------------------------------------------------------------------

Message::Message() : frame_(std::make_unique<ParsedFrame>()) {}
Message::Message(std::unique_ptr<ParsedFrame> frame) : frame_(std::move(frame)) {}
Message::~Message() {
    if (frame_) document_pool().give_back(std::move(frame_));
}
Message::Message(Message&&) noexcept = default;
Message& Message::operator=(Message&& other) noexcept {
    if (this != &other) {
        if (frame_) document_pool().give_back(std::move(frame_));
        frame_ = std::move(other.frame_);
        bytes_ = other.bytes_;
    }
    return *this;
}

std::optional<Message> Message::parse(std::string_view text, std::string* error) {
    if (text.size() > MAX_FRAME_BYTES) {
        if (error)
            *error = "frame of " + std::to_string(text.size()) + " bytes is larger than the limit of " +
                     std::to_string(MAX_FRAME_BYTES) + " bytes";
        return std::nullopt;
    }
    Message m(document_pool().take(text.size()));
    dom::parser& parser = thread_parser();
    if (parser.max_depth() > MAX_DEPTH && parser.allocate(parser.capacity(), MAX_DEPTH) != simdjson::SUCCESS) {
        if (error) *error = "out of memory";
        return std::nullopt;
    }
    auto r = parser.parse_into_document(m.frame_->doc, text.data(), text.size(), true);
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

// The root value is the tape's second word, after the word that opens the document.
Value Message::root() const { return R::make(frame_.get(), 1, {}, -1); }

std::string_view Message::type() const {
    const Value t = root()["type"];
    return t.is_string() ? t.str() : std::string_view{};
}

}  // namespace network
