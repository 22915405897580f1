#pragma once
// One server message (`Message`): the JSON object of one WebSocket text frame, parsed once on the
// receive thread and read on the main thread by the handlers.
//
// Frames are parsed in message.cpp alone, by a SIMD JSON parser (a busy "tick" parses about twenty
// times faster than with a general JSON library, see bench/network_bench.cpp): a `Value` here is a
// place on the parsed frame's tape, so the many units that read messages never compile the parser's
// header. Objects keep the order of the frame, so iterating a value's fields gives them as the server
// wrote them. A frame is refused before it is parsed when it is larger than MAX_FRAME_BYTES, and while
// parsing when it nests deeper than MAX_DEPTH; the parser does not recurse, so no frame can exhaust
// the stack.
//
// Reading: `msg["key"]` gives a `Value` (absent when the key is missing). The typed reads come in two
// forms: `x.num()` needs the value, `x.num_or(d)` gives `d` when the value is absent or null. Both
// throw `BadMessage` when the value has another type or is out of range; the dispatcher catches it
// and prints "[Net] bad {type} message: {what}", so one malformed message never ends the game.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "utils/function_ref.h"

namespace network {

// The largest frame the client parses. A "tick" of a crowded area is about 42 KB; the cap leaves a
// hundredfold margin and still bounds the memory one frame can take.
inline constexpr std::size_t MAX_FRAME_BYTES = 4 * 1024 * 1024;
// The deepest nesting the client parses. The protocol's deepest message (a "tick" holding lists of
// objects holding lists) is 4 levels deep; anything past a few dozen is hostile.
inline constexpr std::size_t MAX_DEPTH = 32;

// A message's content does not have the type, the field or the range a handler needs.
struct BadMessage : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ParsedFrame;  // the parser's document of one frame (message.cpp)

// A read-only view of one JSON value of a message; valid while its message lives. Cheap to copy: a
// place on the frame's tape, and how the value was reached (for messages).
class Value {
public:
    Value() = default;  // absent

    bool present() const { return frame_ != nullptr; }
    bool is_null() const;
    bool is_object() const;
    bool is_array() const;
    bool is_string() const;
    bool is_number() const;
    bool is_bool() const;

    // The member `key` of an object (absent when missing or when this is not an object). An absent
    // value names `key` in its messages, so keep `key` alive as long as the value (a literal does).
    Value operator[](std::string_view key) const;
    // The members `keys` of an object, found in one walk over its fields (a crowded message holds
    // hundreds of objects, and looking each key up walks the object again): out[k] is what
    // `(*this)[keys[k]]` gives. The walk looks for a field's key from the one after the previous
    // match, so fields in the order of `keys` cost one comparison each. At most MAX_KEYS keys; `out`
    // is as long as `keys`. A table of keys made once (`Key`) spares preparing them on every call.
    struct Key {
        std::string_view name;
        std::uint64_t head = 0;  // the name's first 8 bytes as a word (in memory order), zeros after it
        std::uint64_t mask = 0;  // the bytes of that word the name covers
        template <std::size_t L>
        constexpr Key(const char (&literal)[L]) : Key(std::string_view(literal, L - 1)) {}  // NOLINT
        constexpr Key(std::string_view n) : name(n) {  // NOLINT(google-explicit-constructor)
            for (std::size_t i = 0; i < n.size() && i < 8; ++i) {
                const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(n[i]));
                const unsigned shift = std::endian::native == std::endian::little ? 8 * i : 56 - 8 * i;
                head |= byte << shift;
                mask |= std::uint64_t{0xff} << shift;
            }
        }
    };
    static constexpr std::size_t MAX_KEYS = 32;
    void pick(std::span<const Key> keys, std::span<Value> out) const;
    template <std::size_t N>
    std::array<Value, N> pick(const std::array<Key, N>& keys) const {
        static_assert(N <= MAX_KEYS);
        std::array<Value, N> out;
        pick(keys, out);
        return out;
    }
    // The element `i` of an array (absent when out of range or when this is not an array).
    Value at(std::size_t i) const;
    // Members of an object or elements of an array; 0 for anything else.
    std::size_t size() const;

    std::string_view str() const;
    std::string str_or(std::string_view fallback) const;
    double num() const;
    double num_or(double fallback) const;
    // Whole numbers: a number with a fraction is cut toward zero (the server's floats read as whole
    // numbers the way the protocol's readers always did); beyond the range of the type: BadMessage.
    std::int64_t integer() const;
    std::int64_t integer_or(std::int64_t fallback) const;
    int int_or(int fallback) const;
    bool boolean() const;
    bool boolean_or(bool fallback) const;

    // Calls f(key, value) for every member of an object, in the frame's order; BadMessage when this
    // is not an object.
    void for_each_field(FunctionRef<void(std::string_view, const Value&)> f) const;
    // Calls f(value) for every element of an array; BadMessage when this is not an array.
    void for_each(FunctionRef<void(const Value&)> f) const;

    // The value as JSON text (minified), "" when absent.
    std::string json() const;
    // A copy as an ordered JSON value (null when absent), for a handler that keeps or hands on a part
    // (include <nlohmann/json.hpp> to use it).
    nlohmann::ordered_json to_json() const;

    // What the value is, for messages: "a text", "a number", "null", "absent", ...
    std::string kind() const;
    // The key or index this value was reached by, for messages.
    std::string where() const;

private:
    friend struct ValueReader;  // message.cpp
    [[noreturn]] void fail(const char* expected) const;

    const ParsedFrame* frame_ = nullptr;  // none: absent
    std::uint32_t at_ = 0;                // the value's place on the frame's tape
    std::int32_t index_ = -1;             // the element's index in its list; -1 for none
    std::string_view key_;                // the member's key; "" for none
};

// A parsed frame. Move-only; its values stay valid while it lives (moving keeps them valid).
class Message {
public:
    Message();
    ~Message();
    Message(Message&&) noexcept;
    Message& operator=(Message&&) noexcept;

    // Parses one frame. On failure returns none and puts the parser's reason into `error`.
    static std::optional<Message> parse(std::string_view text, std::string* error = nullptr);
    // Parses text the caller knows to be valid (tests, benchmarks); throws std::invalid_argument otherwise.
    static Message from(std::string_view text);

    Value root() const;
    Value operator[](std::string_view key) const { return root()[key]; }
    // The message's "type" when it is an object with a text "type"; "" otherwise.
    std::string_view type() const;
    // The frame's size in bytes.
    std::size_t bytes() const { return bytes_; }

private:
    explicit Message(std::unique_ptr<ParsedFrame> frame);

    // Handed back to the document pool when the message ends (message.cpp).
    std::unique_ptr<ParsedFrame> frame_;
    std::size_t bytes_ = 0;
};

}  // namespace network
