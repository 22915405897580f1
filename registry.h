#pragma once
// How modules find each other.
//
// Every module that is called across a library boundary publishes its interface as a table: a struct
// of function pointers and constants whose first two members are `size` and `version`. Tables are
// registered under the module's name in one registry that the program owns; each extension library
// receives that registry in its entry point and looks up the tables it needs by module name.
//
// A module's header declares its functions as ordinary functions, once: the table's entries take their
// types from those declarations (`decltype(&sound::makesound) makesound;`). The binary that implements
// the module defines the functions and fills its table with them; every other binary links the
// module's bridge (`<module>_bridge.cpp`), which defines the same functions as calls through the
// table, one `TB_BRIDGE` line each. A call across modules therefore reads like an ordinary call:
// `sound::makesound(...)`.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>

namespace registry {

// The version of the entry-point contract itself; a library built against another is refused.
inline constexpr std::uint32_t ENTRY_ABI = 1;
// The one symbol an extension library exports.
inline constexpr const char* ENTRY_POINT = "tarrowby_module_init";

// The first members of every table.
struct TableHeader {
    std::uint32_t size;
    std::uint32_t version;
};

class Registry {
public:
    // `table` must start with a TableHeader and live as long as the process.
    virtual void add(std::string_view module, const void* table) = 0;
    // The table registered under `module`, or nullptr. A registry may load a missing module on demand.
    virtual const void* find(std::string_view module) = 0;
    // Changes whenever a table is added, so cached lookups know to look again. Generations are unique
    // across every registry of the process, so a new registry that happens to reuse an old one's
    // address is never mistaken for it.
    virtual std::uint64_t generation() const = 0;

protected:
    ~Registry() = default;
};

// The registry this binary uses: the program's own, or the one an extension library was handed.
Registry* current();
void bind(Registry* r);

struct TableError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Checks that `table` is a table of exactly the layout this binary was built with.
void check_table(std::string_view module, const void* table, std::uint32_t size, std::uint32_t version);

// The table of `module`, checked against `Api` (its size and `Api::VERSION`); throws TableError.
template <class Api>
const Api& require(std::string_view module) {
    Registry* r = current();
    if (!r) throw TableError("module '" + std::string(module) + "' looked up before the registry exists");
    const void* t = r->find(module);
    check_table(module, t, sizeof(Api), Api::VERSION);
    return *static_cast<const Api*>(t);
}

// `require`, cached until the registry changes. Main thread only, like every cross-module call.
template <class Api>
const Api& table(std::string_view module) {
    static const Api* cached = nullptr;
    static Registry* cached_in = nullptr;
    static std::uint64_t cached_gen = 0;
    Registry* r = current();
    if (!cached || r != cached_in || r->generation() != cached_gen) {
        cached = &require<Api>(module);
        cached_in = r;
        cached_gen = r->generation();
    }
    return *cached;
}

// The program's registry (tests use it as their test registry). When a module is missing and a
// loader is set, the loader is asked once to bring it in (how the stamina module is bound on first use).
class Store final : public Registry {
public:
    using Loader = std::function<void(std::string_view module)>;
    void add(std::string_view module, const void* table) override;
    const void* find(std::string_view module) override;
    std::uint64_t generation() const override { return generation_; }
    void set_loader(Loader loader) { loader_ = std::move(loader); }

private:
    static std::uint64_t next_generation();
    std::map<std::string, const void*, std::less<>> tables_;
    std::uint64_t generation_ = next_generation();
    Loader loader_;
    bool loading_ = false;
};

// Opens the extension library `<folder>/<module>.so`, calls its entry point with `store` and checks
// that it registered a table under its name. Throws TableError with a message naming the file.
void load_extension(Store& store, const std::string& folder, std::string_view module);

// Eager bindings an extension library needs before any of its code runs (the game state pointer,
// the configuration values). Bridges register one of these at static initialisation; the entry
// point runs them all.
struct Binder {
    Binder(const char* module, void (*bind)());
};

namespace detail {
// The parts of a table entry's type, for the bridges.
template <class F>
struct Signature;
template <class R, class... A>
struct Signature<R (*)(A...)> {
    using Result = R;
    using Params = std::tuple<A...>;
    static constexpr std::size_t ARITY = sizeof...(A);
};
template <class F>
using Result = typename Signature<F>::Result;
template <class F, std::size_t I>
using Param = std::tuple_element_t<I, typename Signature<F>::Params>;

// Runs the entry of an extension library: binds the registry, runs the binders and registers the
// library's own table. Returns 0, or non-zero with a message in `error`.
int enter(std::uint32_t abi, Registry* r, char* error, std::size_t error_size, const char* module,
          const void* table);
}  // namespace detail

}  // namespace registry

// Defines the one exported entry point of an extension library.
#define TARROWBY_EXTENSION_MODULE(module_name, table_expr)                                              \
    extern "C" __attribute__((visibility("default"))) int tarrowby_module_init(                       \
        std::uint32_t abi, ::registry::Registry* r, char* error, std::size_t error_size) {             \
        return ::registry::detail::enter(abi, r, error, error_size, module_name, (table_expr));        \
    }

// The bridge of `module::fn`, at namespace scope outside the module: defines the function the header
// declared as a call through the entry of the same name in the module's table, handing on its `arity`
// arguments unchanged. The parameter types come from the entry, so the definition cannot differ from
// the declaration; a wrong `arity` stops the build.
#define TB_BRIDGE(module, fn, arity) TB_BRIDGE_ENTRY(module, fn, fn, arity)
// The same where the function's name within the module differs from its entry's (an overload, a
// function of a nested namespace, an entry named otherwise).
#define TB_BRIDGE_ENTRY(module, fn, entry, arity)                                                        \
    static_assert(::registry::detail::Signature<decltype(::module::Api::entry)>::ARITY == arity,         \
                  "TB_BRIDGE(" #module ", " #fn "): the entry takes another number of arguments");       \
    auto module::fn(TB_BRIDGE_PARAMS_##arity(decltype(::module::Api::entry)))                              \
        -> ::registry::detail::Result<decltype(::module::Api::entry)> {                                  \
        return ::registry::table<::module::Api>(#module).entry(                                          \
            TB_BRIDGE_ARGS_##arity(decltype(::module::Api::entry)));                                     \
    }

// Parameter lists and argument lists of 0 .. 16 parameters for TB_BRIDGE.
#define TB_BRIDGE_P(F, i) ::registry::detail::Param<F, i> a##i
#define TB_BRIDGE_A(F, i) static_cast<::registry::detail::Param<F, i>&&>(a##i)
#define TB_BRIDGE_PARAMS_0(F)
#define TB_BRIDGE_PARAMS_1(F) TB_BRIDGE_P(F, 0)
#define TB_BRIDGE_PARAMS_2(F) TB_BRIDGE_PARAMS_1(F), TB_BRIDGE_P(F, 1)
#define TB_BRIDGE_PARAMS_3(F) TB_BRIDGE_PARAMS_2(F), TB_BRIDGE_P(F, 2)
#define TB_BRIDGE_PARAMS_4(F) TB_BRIDGE_PARAMS_3(F), TB_BRIDGE_P(F, 3)
#define TB_BRIDGE_PARAMS_5(F) TB_BRIDGE_PARAMS_4(F), TB_BRIDGE_P(F, 4)
#define TB_BRIDGE_PARAMS_6(F) TB_BRIDGE_PARAMS_5(F), TB_BRIDGE_P(F, 5)
#define TB_BRIDGE_PARAMS_7(F) TB_BRIDGE_PARAMS_6(F), TB_BRIDGE_P(F, 6)
#define TB_BRIDGE_PARAMS_8(F) TB_BRIDGE_PARAMS_7(F), TB_BRIDGE_P(F, 7)
#define TB_BRIDGE_PARAMS_9(F) TB_BRIDGE_PARAMS_8(F), TB_BRIDGE_P(F, 8)
#define TB_BRIDGE_PARAMS_10(F) TB_BRIDGE_PARAMS_9(F), TB_BRIDGE_P(F, 9)
#define TB_BRIDGE_PARAMS_11(F) TB_BRIDGE_PARAMS_10(F), TB_BRIDGE_P(F, 10)
#define TB_BRIDGE_PARAMS_12(F) TB_BRIDGE_PARAMS_11(F), TB_BRIDGE_P(F, 11)
#define TB_BRIDGE_PARAMS_13(F) TB_BRIDGE_PARAMS_12(F), TB_BRIDGE_P(F, 12)
#define TB_BRIDGE_PARAMS_14(F) TB_BRIDGE_PARAMS_13(F), TB_BRIDGE_P(F, 13)
#define TB_BRIDGE_PARAMS_15(F) TB_BRIDGE_PARAMS_14(F), TB_BRIDGE_P(F, 14)
#define TB_BRIDGE_PARAMS_16(F) TB_BRIDGE_PARAMS_15(F), TB_BRIDGE_P(F, 15)
#define TB_BRIDGE_ARGS_0(F)
#define TB_BRIDGE_ARGS_1(F) TB_BRIDGE_A(F, 0)
#define TB_BRIDGE_ARGS_2(F) TB_BRIDGE_ARGS_1(F), TB_BRIDGE_A(F, 1)
#define TB_BRIDGE_ARGS_3(F) TB_BRIDGE_ARGS_2(F), TB_BRIDGE_A(F, 2)
#define TB_BRIDGE_ARGS_4(F) TB_BRIDGE_ARGS_3(F), TB_BRIDGE_A(F, 3)
#define TB_BRIDGE_ARGS_5(F) TB_BRIDGE_ARGS_4(F), TB_BRIDGE_A(F, 4)
#define TB_BRIDGE_ARGS_6(F) TB_BRIDGE_ARGS_5(F), TB_BRIDGE_A(F, 5)
#define TB_BRIDGE_ARGS_7(F) TB_BRIDGE_ARGS_6(F), TB_BRIDGE_A(F, 6)
#define TB_BRIDGE_ARGS_8(F) TB_BRIDGE_ARGS_7(F), TB_BRIDGE_A(F, 7)
#define TB_BRIDGE_ARGS_9(F) TB_BRIDGE_ARGS_8(F), TB_BRIDGE_A(F, 8)
#define TB_BRIDGE_ARGS_10(F) TB_BRIDGE_ARGS_9(F), TB_BRIDGE_A(F, 9)
#define TB_BRIDGE_ARGS_11(F) TB_BRIDGE_ARGS_10(F), TB_BRIDGE_A(F, 10)
#define TB_BRIDGE_ARGS_12(F) TB_BRIDGE_ARGS_11(F), TB_BRIDGE_A(F, 11)
#define TB_BRIDGE_ARGS_13(F) TB_BRIDGE_ARGS_12(F), TB_BRIDGE_A(F, 12)
#define TB_BRIDGE_ARGS_14(F) TB_BRIDGE_ARGS_13(F), TB_BRIDGE_A(F, 13)
#define TB_BRIDGE_ARGS_15(F) TB_BRIDGE_ARGS_14(F), TB_BRIDGE_A(F, 14)
#define TB_BRIDGE_ARGS_16(F) TB_BRIDGE_ARGS_15(F), TB_BRIDGE_A(F, 15)
