#pragma once
// How modules find each other.
//
// Every module that is called across a library boundary publishes its interface as a table: a struct
// of function pointers and constants whose first two members are `size` and `version`. Tables are
// registered under the module's name in one registry that the program owns; each extension library
// receives that registry in its entry point and looks up the tables it needs by module name.
//
// A module's header declares its functions as ordinary functions. The binary that implements the
// module defines them; every other binary links the module's bridge (`<module>_bridge.cpp`), which
// defines the same functions as thin calls through the table. A call across modules therefore reads
// like an ordinary call: `sound::makesound(...)`.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>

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
