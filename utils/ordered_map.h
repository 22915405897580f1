#pragma once
// A map that keeps its entries in the order their keys were first stored, as the game's records do:
// the automatic pickup takes the first loot item stored, a crossing pad tries floors in the order the
// sidecar lists them, and entities are voiced in the order they appeared.
//
// Keys are found through an index of the entries' places (open addressing, at most half full), so
// finding, storing and appending cost constant time however many records a server message brings.
// Keys chosen to collide cannot make it slow: each map mixes the keys' hashes with a seed of its own.
// Erasing one entry moves the entries after it, so removing many goes through `erase_if`, one pass.
// Iterators give the entries in order; an entry's key must not be changed through one.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

template <class K, class V, class Hash = std::hash<K>>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    OrderedMap() : seed_(next_seed()) {}

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() {
        entries_.clear();
        slots_.clear();
    }
    // Room for `n` entries without moving them or growing the index again.
    void reserve(std::size_t n) {
        entries_.reserve(n);
        if (n * 2 > slots_.size()) reindex(n);
    }

    iterator find(const K& key) { return begin() + static_cast<std::ptrdiff_t>(place_of(key)); }
    const_iterator find(const K& key) const { return begin() + static_cast<std::ptrdiff_t>(place_of(key)); }
    bool contains(const K& key) const { return place_of(key) != entries_.size(); }
    std::size_t count(const K& key) const { return contains(key) ? 1 : 0; }

    // The entry for `key`, appended with a default value when absent.
    V& operator[](const K& key) {
        if ((entries_.size() + 1) * 2 > slots_.size()) reindex(entries_.size() + 1);
        const std::size_t s = slot_of(key);
        if (slots_[s] != 0) return entries_[slots_[s] - 1].second;
        entries_.emplace_back(key, V{});
        slots_[s] = static_cast<Slot>(entries_.size());
        return entries_.back().second;
    }
    V& at(const K& key) { return find(key)->second; }
    const V& at(const K& key) const { return find(key)->second; }

    // Stores `value` under `key`: in place when the key is present (its position kept), else appended.
    void insert_or_assign(const K& key, V value) { (*this)[key] = std::move(value); }

    std::size_t erase(const K& key) {
        const auto it = find(key);
        if (it == end()) return 0;
        erase(it);
        return 1;
    }
    iterator erase(iterator it) {
        const auto place = static_cast<Slot>(it - begin());
        unslot(slot_of(it->first));
        // The entries after it move down one place.
        for (Slot& s : slots_)
            if (s > place + 1) --s;
        return entries_.erase(it);
    }
    // Removes every entry for which `remove(entry)` is true, in one pass; `remove` sees the entries in
    // order, each once, and may change the value of the entry it is given. Returns how many went.
    template <class Pred>
    std::size_t erase_if(Pred remove) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (remove(entries_[i])) continue;
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            ++kept;
        }
        const std::size_t removed = entries_.size() - kept;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
        if (removed != 0) reindex(entries_.size());
        return removed;
    }

    bool operator==(const OrderedMap& other) const { return entries_ == other.entries_; }

private:
    using Slot = std::uint32_t;  // an entry's place + 1; 0 for an empty slot

    static std::uint64_t mix(std::uint64_t x) {
        x += 0x9E3779B97F4A7C15ull;
        x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
        x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
        return x ^ (x >> 31);
    }
    // A seed for each map: the clock at the first map of the process, then a count.
    static std::uint64_t next_seed() {
        static std::atomic<std::uint64_t> counter{
            static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
        return mix(counter.fetch_add(1, std::memory_order_relaxed));
    }

    std::size_t home_of(const K& key) const {
        return static_cast<std::size_t>(mix(static_cast<std::uint64_t>(Hash{}(key)) ^ seed_)) & (slots_.size() - 1);
    }
    // The slot holding `key`, or the empty slot where it would go. The index must have room.
    std::size_t slot_of(const K& key) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = home_of(key);
        while (slots_[s] != 0 && !(entries_[slots_[s] - 1].first == key)) s = (s + 1) & mask;
        return s;
    }
    // The place of `key`'s entry, or size() when absent.
    std::size_t place_of(const K& key) const {
        if (slots_.empty()) return entries_.size();
        const Slot s = slots_[slot_of(key)];
        return s == 0 ? entries_.size() : s - 1;
    }
    // Empties slot `s`, moving later slots of the same run back so every key stays reachable.
    void unslot(std::size_t s) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t next = (s + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
            const std::size_t home = home_of(entries_[slots_[next] - 1].first);
            // The entry at `next` may fill the hole unless its home lies cyclically in (s, next].
            const bool stays = s <= next ? (home > s && home <= next) : (home > s || home <= next);
            if (stays) continue;
            slots_[s] = slots_[next];
            s = next;
        }
        slots_[s] = 0;
    }
    // Rebuilds the index with room for `n` entries.
    void reindex(std::size_t n) {
        std::size_t size = 16;
        while (size < n * 2) size *= 2;
        slots_.assign(size, 0);
        for (std::size_t p = 0; p < entries_.size(); ++p) slots_[slot_of(entries_[p].first)] = static_cast<Slot>(p + 1);
    }

    std::vector<value_type> entries_;
    std::vector<Slot> slots_;  // empty until the first entry; a power of two, at most half full
    std::uint64_t seed_;
};
