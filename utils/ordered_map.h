#pragma once
// A map that keeps its entries in the order their keys were first stored, as the game's records do:
// the automatic pickup takes the first loot item stored, a crossing pad tries floors in the order the
// sidecar lists them, and entities are voiced in the order they appeared.
//
// Keys are found through an index of the entries' places (open addressing, at most half full), so
// finding, storing, appending and erasing cost constant time however many records a server message
// brings. Keys chosen to collide cannot make it slow: each map mixes the keys' hashes with a seed of
// its own. An erased entry leaves its place behind, marked; iteration steps over a run of such places
// at once, and the places are dropped (the entries moved up) when they outnumber the entries, so a
// long series of erasures costs constant time each on average. Removing many at once through
// `erase_if` takes one pass.
// Iterators give the entries in order; an entry's key must not be changed through one. Any erasure
// may move the entries, so it invalidates every iterator but the one `erase(iterator)` returns.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

template <class K, class V, class Hash = std::hash<K>>
class OrderedMap {
    struct Entry;

public:
    using value_type = std::pair<K, V>;

    // Bidirectional; steps over erased places.
    template <bool Const>
    class Iter {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = OrderedMap::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;

        Iter() = default;
        // An iterator converts to a const one.
        template <bool C = Const, class = std::enable_if_t<C>>
        Iter(const Iter<false>& other) : entries_(other.entries_), place_(other.place_) {}  // NOLINT

        reference operator*() const { return (*entries_)[place_].kv; }
        pointer operator->() const { return &(*entries_)[place_].kv; }
        Iter& operator++() {
            place_ = next_live(*entries_, place_ + 1);
            return *this;
        }
        Iter operator++(int) {
            Iter old = *this;
            ++*this;
            return old;
        }
        Iter& operator--() {
            std::size_t p = place_ - 1;
            if ((*entries_)[p].erased) p = (*entries_)[p].other_end - 1;  // the end of a run: skip to before its start
            place_ = p;
            return *this;
        }
        Iter operator--(int) {
            Iter old = *this;
            --*this;
            return old;
        }
        friend bool operator==(const Iter& a, const Iter& b) { return a.place_ == b.place_; }

    private:
        friend class OrderedMap;
        template <bool>
        friend class Iter;
        using Entries = std::conditional_t<Const, const std::vector<Entry>, std::vector<Entry>>;
        Iter(Entries* entries, std::size_t place) : entries_(entries), place_(place) {}

        Entries* entries_ = nullptr;
        std::size_t place_ = 0;
    };
    using iterator = Iter<false>;
    using const_iterator = Iter<true>;

    OrderedMap() : seed_(next_seed()) {}

    iterator begin() { return {&entries_, next_live(entries_, 0)}; }
    iterator end() { return {&entries_, entries_.size()}; }
    const_iterator begin() const { return {&entries_, next_live(entries_, 0)}; }
    const_iterator end() const { return {&entries_, entries_.size()}; }
    std::size_t size() const { return entries_.size() - erased_; }
    bool empty() const { return size() == 0; }
    void clear() {
        entries_.clear();
        slots_.clear();
        erased_ = 0;
    }
    // Room for `n` entries without moving them or growing the index again.
    void reserve(std::size_t n) {
        entries_.reserve(n);
        if (n * 2 > slots_.size()) reindex(n);
    }

    iterator find(const K& key) { return {&entries_, place_of(key)}; }
    const_iterator find(const K& key) const { return {&entries_, place_of(key)}; }
    bool contains(const K& key) const { return place_of(key) != entries_.size(); }
    std::size_t count(const K& key) const { return contains(key) ? 1 : 0; }

    // The entry for `key`, appended with a default value when absent.
    V& operator[](const K& key) {
        if ((entries_.size() + 1) * 2 > slots_.size()) reindex(entries_.size() + 1);
        const std::size_t s = slot_of(key);
        if (slots_[s] != 0) return entries_[slots_[s] - 1].kv.second;
        entries_.push_back(Entry{value_type(key, V{})});
        slots_[s] = static_cast<Slot>(entries_.size());
        return entries_.back().kv.second;
    }
    V& at(const K& key) { return find(key)->second; }
    const V& at(const K& key) const { return find(key)->second; }

    // Stores `value` under `key`: in place when the key is present (its position kept), else appended.
    void insert_or_assign(const K& key, V value) { (*this)[key] = std::move(value); }

    std::size_t erase(const K& key) {
        const std::size_t place = place_of(key);
        if (place == entries_.size()) return 0;
        erase_at(place);
        return 1;
    }
    // Returns the entry after the one erased.
    iterator erase(iterator it) { return {&entries_, erase_at(it.place_)}; }
    // Removes every entry for which `remove(entry)` is true, in one pass; `remove` sees the entries in
    // order, each once, and may change the value of the entry it is given. Returns how many went.
    template <class Pred>
    std::size_t erase_if(Pred remove) {
        const std::size_t before = size(), places_before = entries_.size();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < places_before; ++i) {
            if (entries_[i].erased || remove(entries_[i].kv)) continue;
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            ++kept;
        }
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
        erased_ = 0;
        if (kept != places_before) reindex(entries_.size());
        return before - kept;
    }

    // Drops the places erased entries left. Until the next erasure an entry's `place` is then its
    // rank in the order, so a caller can keep marks beside the entries in a plain array.
    void compact() {
        if (erased_ != 0) compact_keeping(entries_.size());
    }
    // Where an entry stands among the stored places, erased ones included; below `places()`.
    std::size_t place(const_iterator it) const { return it.place_; }
    std::size_t places() const { return entries_.size(); }

    bool operator==(const OrderedMap& other) const {
        return size() == other.size() && std::equal(begin(), end(), other.begin());
    }

private:
    using Slot = std::uint32_t;  // an entry's place + 1; 0 for an empty slot

    // A stored place. The erased places form runs; the first and the last place of a run hold in
    // `other_end` the run's other end (one erased place alone: itself), so a run is crossed in one step.
    struct Entry {
        value_type kv;
        std::uint32_t other_end = 0;
        bool erased = false;
    };

    // The first live place at or after `p` (`entries.size()` for none). A place after a live one
    // that is erased begins a run, and a run is followed by a live place: the last places are never erased.
    static std::size_t next_live(const std::vector<Entry>& entries, std::size_t p) {
        if (p < entries.size() && entries[p].erased) p = entries[p].other_end + std::size_t{1};
        return p;
    }

    // Erases the entry at `place`; returns the place of the entry after it.
    std::size_t erase_at(std::size_t place) {
        unslot(slot_of(entries_[place].kv.first));
        Entry& e = entries_[place];
        e.kv.second = V{};  // what the value held goes now, not when the place is dropped
        e.erased = true;
        ++erased_;
        // Join the runs on either side.
        std::size_t first = place, last = place;
        if (place > 0 && entries_[place - 1].erased) first = entries_[place - 1].other_end;
        if (place + 1 < entries_.size() && entries_[place + 1].erased) last = entries_[place + 1].other_end;
        entries_[first].other_end = static_cast<std::uint32_t>(last);
        entries_[last].other_end = static_cast<std::uint32_t>(first);
        if (last + 1 == entries_.size()) {
            // A run at the end is dropped at once, so the last place always holds an entry.
            erased_ -= last + 1 - first;
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(first), entries_.end());
            return entries_.size();
        }
        if (erased_ * 2 > entries_.size()) return compact_keeping(last + 1);
        return last + 1;
    }

    // Moves the live entries up over the erased places and rebuilds the index; returns the new place
    // of the entry at `place` (the end stays the end).
    std::size_t compact_keeping(std::size_t place) {
        std::size_t kept = 0, moved_to = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (i == place) moved_to = kept;
            if (entries_[i].erased) continue;
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            ++kept;
        }
        if (place >= entries_.size()) moved_to = kept;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
        erased_ = 0;
        reindex(entries_.size());
        return moved_to;
    }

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
        while (slots_[s] != 0 && !(entries_[slots_[s] - 1].kv.first == key)) s = (s + 1) & mask;
        return s;
    }
    // The place of `key`'s entry, or the end when absent.
    std::size_t place_of(const K& key) const {
        if (slots_.empty()) return entries_.size();
        const Slot s = slots_[slot_of(key)];
        return s == 0 ? entries_.size() : s - 1;
    }
    // Empties slot `s`, moving later slots of the same run back so every key stays reachable.
    void unslot(std::size_t s) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t next = (s + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
            const std::size_t home = home_of(entries_[slots_[next] - 1].kv.first);
            // The entry at `next` may fill the hole unless its home lies cyclically in (s, next].
            const bool stays = s <= next ? (home > s && home <= next) : (home > s || home <= next);
            if (stays) continue;
            slots_[s] = slots_[next];
            s = next;
        }
        slots_[s] = 0;
    }
    // Rebuilds the index with room for `n` entries; erased places are left out of it.
    void reindex(std::size_t n) {
        std::size_t size = 16;
        while (size < n * 2) size *= 2;
        slots_.assign(size, 0);
        for (std::size_t p = 0; p < entries_.size(); ++p)
            if (!entries_[p].erased) slots_[slot_of(entries_[p].kv.first)] = static_cast<Slot>(p + 1);
    }

    std::vector<Entry> entries_;
    std::vector<Slot> slots_;  // empty until the first entry; a power of two, at most half full
    std::size_t erased_ = 0;   // erased places still in `entries_`
    std::uint64_t seed_;
};
