#pragma once
// The registry a test or a benchmark binds: the program's own store behind it, and every table put in
// it checked where it is put. A fake with an empty entry is refused then, naming the module and the
// entry, instead of being called as a null pointer later (in a tick the test or benchmark reaches
// only after some iterations). The tables the program and the extension libraries register go
// straight to the store: tests/program/module_tables_test.cpp checks those.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "registry.h"
#include "table_entries.h"  // beside this header, so benchmarks reach it too

namespace tbtest {

// Throws registry::TableError when `table`, bound as `module`, leaves an entry empty.
template <class Api>
void require_every_entry(std::string_view module, const Api& table) {
    const auto empty = empty_entries(table);
    if (empty.empty()) return;
    std::string at;
    for (const std::size_t i : empty) at += (at.empty() ? "" : ", ") + std::to_string(i);
    throw registry::TableError("module '" + std::string(module) + "' is bound with empty entries at positions " + at +
                               " (its Api's members in its header's order, from 0 for `size`; " +
                               std::to_string(member_count<Api>()) + " in all)");
}

// Puts `table` in `r` (a registry reached only through its interface) under `module`, checked first as
// TestRegistry checks it.
template <class Api>
void add_checked(registry::Registry& r, std::string_view module, const Api& table) {
    require_every_entry(module, table);
    r.add(module, &table);
}

class TestRegistry final : public registry::Registry {
public:
    // Puts `table` in the registry under `module`; throws registry::TableError when it leaves an entry
    // empty. `table` must live as long as it is bound.
    template <class Api>
    void add(std::string_view module, const Api* table) {
        add_checked(store_, module, *table);
    }
    const void* find(std::string_view module) override { return store_.find(module); }
    std::uint64_t generation() const override { return store_.generation(); }
    void set_loader(registry::Store::Loader loader) { store_.set_loader(std::move(loader)); }

    // The store itself, for the program's registration and the libraries' loading
    // (modules::register_program_tables, modules::bind_extensions, registry::load_extension).
    operator registry::Store&() { return store_; }

private:
    // A table put in through the registry's interface, whose type is not known here: add_checked's,
    // after its check.
    void add(std::string_view module, const void* table) override { store_.add(module, table); }

    registry::Store store_;
};

}  // namespace tbtest
