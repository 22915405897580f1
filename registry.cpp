/*
 * Keeps the tables of the modules by name and brings in extension libraries that supply missing
 * ones. A lookup that misses in the store goes to its loader, which can open a library with
 * load_extension; the library's entry point then runs enter, which binds the registry, runs the
 * queued binders and adds the library's table to the store. Failures travel as TableError on the
 * program's side, but cross the entry point as a return code and a text buffer.
 */
#include "registry.h"

#include <dlfcn.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <vector>

namespace registry {
namespace {

Registry* g_current = nullptr;

// A function-local static, so the list exists even when a Binder in another source file is
// constructed before this file's statics.
std::vector<std::pair<const char*, void (*)()>>& binders() {
    static std::vector<std::pair<const char*, void (*)()>> list;
    return list;
}

using EntryFn = int (*)(std::uint32_t, Registry*, char*, std::size_t);

}  // namespace

Registry* current() { return g_current; }
void bind(Registry* r) { g_current = r; }

void check_table(std::string_view module, const void* table, std::uint32_t size, std::uint32_t version) {
    const std::string name(module);
    if (!table) throw TableError("module '" + name + "' is not loaded");
    const auto* h = static_cast<const TableHeader*>(table);
    if (h->size != size || h->version != version) {
        throw TableError("module '" + name + "' has table version " + std::to_string(h->version) + " of " +
                         std::to_string(h->size) + " bytes; this build needs version " +
                         std::to_string(version) + " of " + std::to_string(size) + " bytes (a stale library?)");
    }
}

// The first value is 1, so the 0 that a fresh `table` cache starts with matches no store.
std::uint64_t Store::next_generation() {
    static std::atomic<std::uint64_t> counter{0};
    return ++counter;
}

// A second add under the same name replaces the first table.
void Store::add(std::string_view module, const void* table) {
    tables_[std::string(module)] = table;
    generation_ = next_generation();
}

const void* Store::find(std::string_view module) {
    auto it = tables_.find(module);
    if (it != tables_.end()) return it->second;
    // While a load runs, a nested lookup of another missing module returns null instead of
    // starting a second load.
    if (loader_ && !loading_) {
        loading_ = true;
        try {
            loader_(module);
        } catch (...) {
            // Without this reset, one failed load would stop the store from ever asking the loader
            // again.
            loading_ = false;
            throw;
        }
        loading_ = false;
        it = tables_.find(module);
        if (it != tables_.end()) return it->second;
    }
    return nullptr;
}

void load_extension(Store& store, const std::string& folder, std::string_view module) {
    const std::string path = (std::filesystem::path(folder) / (std::string(module) + ".so")).string();
    const std::string what = "extension module '" + std::string(module) + "' (" + path + ")";
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) throw TableError(what + ": file not found");
    // RTLD_NOW makes unresolved functions fail here, not at a later call.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* err = dlerror();
        throw TableError(what + ": cannot be loaded: " + (err ? err : "unknown error"));
    }
    auto entry = reinterpret_cast<EntryFn>(dlsym(handle, ENTRY_POINT));
    if (!entry) throw TableError(what + ": has no entry point " + ENTRY_POINT);
    char error[512] = {0};
    if (entry(ENTRY_ABI, &store, error, sizeof error) != 0) throw TableError(what + ": refused to load: " + error);
    if (!store.find(module)) throw TableError(what + ": registered no table");
    // The handle is kept open for the rest of the run: the tables point into the library.
}

Binder::Binder(const char* module, void (*bind_fn)()) { binders().emplace_back(module, bind_fn); }

namespace detail {

int enter(std::uint32_t abi, Registry* r, char* error, std::size_t error_size, const char* module,
          const void* table) {
    auto fail = [&](const std::string& msg) {
        if (error && error_size) {
            // strncpy leaves a long text unterminated: with 512 bytes, 511 are copied and the last
            // is set to zero.
            std::strncpy(error, msg.c_str(), error_size - 1);
            error[error_size - 1] = '\0';
        }
        return 1;
    };
    if (abi != ENTRY_ABI) {
        return fail("entry contract " + std::to_string(abi) + " offered, " + std::to_string(ENTRY_ABI) + " needed");
    }
    if (!r) return fail("no registry");
    try {
        // Bound first, because binders may look up tables through `current`. The library's own
        // table is added last, so a binder that throws leaves it unregistered.
        bind(r);
        for (auto& [name, fn] : binders()) {
            (void)name;
            fn();
        }
        r->add(module, table);
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace detail
}  // namespace registry
