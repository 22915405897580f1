#pragma once
// A map that keeps its entries in the order their keys were first stored, as the game's records do:
// the automatic pickup takes the first loot item stored, a crossing pad tries floors in the order the
// sidecar lists them, and entities are voiced in the order they appeared. Lookups are linear; the
// records it holds (entities and loot near the player, floors) number in the hundreds at most.
#include <algorithm>
#include <utility>
#include <vector>

template <class K, class V>
class OrderedMap {
public:
    using value_type = std::pair<K, V>;
    using iterator = typename std::vector<value_type>::iterator;
    using const_iterator = typename std::vector<value_type>::const_iterator;

    iterator begin() { return entries_.begin(); }
    iterator end() { return entries_.end(); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }
    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    void clear() { entries_.clear(); }

    iterator find(const K& key) {
        return std::find_if(entries_.begin(), entries_.end(), [&](const value_type& e) { return e.first == key; });
    }
    const_iterator find(const K& key) const {
        return std::find_if(entries_.begin(), entries_.end(), [&](const value_type& e) { return e.first == key; });
    }
    bool contains(const K& key) const { return find(key) != end(); }
    std::size_t count(const K& key) const { return contains(key) ? 1 : 0; }

    // The entry for `key`, appended with a default value when absent.
    V& operator[](const K& key) {
        auto it = find(key);
        if (it != end()) return it->second;
        entries_.emplace_back(key, V{});
        return entries_.back().second;
    }
    V& at(const K& key) { return find(key)->second; }
    const V& at(const K& key) const { return find(key)->second; }

    // Stores `value` under `key`: in place when the key is present (its position kept), else appended.
    void insert_or_assign(const K& key, V value) { (*this)[key] = std::move(value); }

    std::size_t erase(const K& key) {
        auto it = find(key);
        if (it == end()) return 0;
        entries_.erase(it);
        return 1;
    }
    iterator erase(iterator it) { return entries_.erase(it); }

    bool operator==(const OrderedMap&) const = default;

private:
    std::vector<value_type> entries_;
};
