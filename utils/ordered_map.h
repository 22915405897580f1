#pragma once
// A map that keeps its entries in the order their keys were first stored, as the game's records do:
// the automatic pickup takes the first loot item stored, a crossing pad tries floors in the order the
// sidecar lists them, and entities are voiced in the order they appeared.
//
// Keys are found through a hash index of their places, so finding, storing and appending cost constant
// time however many records a server message brings; erasing one entry moves the entries after it (and
// renumbers them), so removing many goes through `erase_if`, one pass. Iterators give the entries in
// order; an entry's key must not be changed through one.
#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

template <class K, class V, class Hash = std::hash<K>>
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
    void clear() {
        entries_.clear();
        index_.clear();
    }
    // Room for `n` entries without moving them again.
    void reserve(std::size_t n) {
        entries_.reserve(n);
        index_.reserve(n);
    }

    iterator find(const K& key) {
        const auto it = index_.find(key);
        return it == index_.end() ? end() : begin() + static_cast<std::ptrdiff_t>(it->second);
    }
    const_iterator find(const K& key) const {
        const auto it = index_.find(key);
        return it == index_.end() ? end() : begin() + static_cast<std::ptrdiff_t>(it->second);
    }
    bool contains(const K& key) const { return index_.contains(key); }
    std::size_t count(const K& key) const { return contains(key) ? 1 : 0; }

    // The entry for `key`, appended with a default value when absent.
    V& operator[](const K& key) {
        const auto [it, added] = index_.try_emplace(key, entries_.size());
        if (!added) return entries_[it->second].second;
        try {
            entries_.emplace_back(key, V{});
        } catch (...) {
            index_.erase(it);
            throw;
        }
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
        const auto place = static_cast<std::size_t>(it - begin());
        index_.erase(it->first);
        const auto next = entries_.erase(it);
        for (std::size_t i = place; i < entries_.size(); ++i) index_[entries_[i].first] = i;
        return next;
    }
    // Removes every entry for which `remove(entry)` is true, in one pass; `remove` sees the entries in
    // order, each once, and may change the value of the entry it is given. Returns how many went.
    template <class Pred>
    std::size_t erase_if(Pred remove) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (remove(entries_[i])) {
                index_.erase(entries_[i].first);
                continue;
            }
            if (kept != i) {
                entries_[kept] = std::move(entries_[i]);
                index_[entries_[kept].first] = kept;
            }
            ++kept;
        }
        const std::size_t removed = entries_.size() - kept;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
        return removed;
    }

    bool operator==(const OrderedMap& other) const { return entries_ == other.entries_; }

private:
    std::vector<value_type> entries_;
    std::unordered_map<K, std::size_t, Hash> index_;  // key -> its place in entries_
};
