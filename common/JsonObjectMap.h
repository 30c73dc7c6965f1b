#pragma once
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/JsonKeyHash.h"

namespace quarvel {

// The object type of our Json: members stay in the order they were added (as
// nlohmann's ordered_map keeps them, which our JSON text needs), and an object
// of more than a few members gets a hash index from name to place. Adding a
// member (the parser looks each name up first) and finding one then take the
// same time however many members the object has, so a parse is linear in the
// text. Erasing a member moves the later ones and rebuilds the index.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class TJsonObjectMap {
    // Names are given as std::string, std::string_view or C strings.
    template <class KeyType>
    static constexpr bool IsKey = std::is_convertible_v<const std::remove_cvref_t<KeyType>&, std::string_view>;

public:
    using key_type = Key;
    using mapped_type = T;
    using value_type = std::pair<const Key, T>;
    using allocator_type = Allocator;
    using Container = std::vector<value_type, Allocator>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using difference_type = typename Container::difference_type;
    using reference = value_type&;
    using const_reference = const value_type&;
    using key_compare = std::equal_to<>;

    TJsonObjectMap() noexcept(noexcept(Container())) : items_{} {}
    explicit TJsonObjectMap(const Allocator& alloc) noexcept(noexcept(Container(alloc))) : items_{alloc} {}
    template <class It>
    TJsonObjectMap(It first, It last, const Allocator& alloc = Allocator()) : items_{alloc} {
        insert(first, last);
    }
    TJsonObjectMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator()) : items_{alloc} {
        insert(init.begin(), init.end());
    }

    iterator begin() noexcept { return items_.begin(); }
    iterator end() noexcept { return items_.end(); }
    const_iterator begin() const noexcept { return items_.begin(); }
    const_iterator end() const noexcept { return items_.end(); }
    const_iterator cbegin() const noexcept { return items_.cbegin(); }
    const_iterator cend() const noexcept { return items_.cend(); }
    size_type size() const noexcept { return items_.size(); }
    bool empty() const noexcept { return items_.empty(); }
    size_type max_size() const noexcept { return std::min<size_type>(items_.max_size(), kNoPlace - 1); }
    void clear() noexcept {
        items_.clear();
        slots_.clear();
    }

    std::pair<iterator, bool> emplace(const key_type& key, T&& t) { return EmplaceKey(key, std::move(t)); }
    template <class KeyType, std::enable_if_t<IsKey<KeyType>, int> = 0>
    std::pair<iterator, bool> emplace(KeyType&& key, T&& t) {
        return EmplaceKey(std::forward<KeyType>(key), std::move(t));
    }

    T& operator[](const key_type& key) { return emplace(key, T{}).first->second; }
    template <class KeyType, std::enable_if_t<IsKey<KeyType>, int> = 0>
    T& operator[](KeyType&& key) {
        return emplace(std::forward<KeyType>(key), T{}).first->second;
    }
    const T& operator[](const key_type& key) const { return at(key); }
    template <class KeyType, std::enable_if_t<IsKey<KeyType>, int> = 0>
    const T& operator[](KeyType&& key) const {
        return at(key);
    }

    T& at(const key_type& key) { return AtKey(key); }
    template <class KeyType, std::enable_if_t<IsKey<KeyType>, int> = 0>
    T& at(KeyType&& key) {
        return AtKey(key);
    }
    const T& at(const key_type& key) const { return const_cast<TJsonObjectMap*>(this)->AtKey(key); }
    template <class KeyType, std::enable_if_t<IsKey<KeyType>, int> = 0>
    const T& at(KeyType&& key) const {
        return const_cast<TJsonObjectMap*>(this)->AtKey(key);
    }

    size_type erase(const key_type& key) { return EraseKey(key); }
    template <class KeyType, std::enable_if_t<IsKey<KeyType>, int> = 0>
    size_type erase(KeyType&& key) {
        return EraseKey(key);
    }
    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(iterator first, iterator last) {
        if (first == last) return first;
        const auto removed = std::distance(first, last);
        const auto offset = std::distance(items_.begin(), first);
        const bool single = removed == 1 && !slots_.empty() && items_.size() - 1 > kIndexFrom;
        if (single) Unplace(static_cast<size_type>(offset));
        // The pairs hold a const name, so they are rebuilt in place rather than assigned.
        for (auto it = first; std::next(it, removed) != items_.end(); ++it) {
            it->~value_type();
            new (&*it) value_type{std::move(*std::next(it, removed))};
        }
        items_.resize(items_.size() - static_cast<size_type>(removed));
        if (!single) Rebuild();
        return items_.begin() + offset;
    }

    size_type count(const key_type& key) const { return Locate(key) == kNoPlace ? 0 : 1; }
    template <class KeyType, std::enable_if_t<IsKey<KeyType>, int> = 0>
    size_type count(KeyType&& key) const {
        return Locate(key) == kNoPlace ? 0 : 1;
    }
    iterator find(const key_type& key) { return At(Locate(key)); }
    template <class KeyType, std::enable_if_t<IsKey<KeyType>, int> = 0>
    iterator find(KeyType&& key) {
        return At(Locate(key));
    }
    const_iterator find(const key_type& key) const { return const_cast<TJsonObjectMap*>(this)->find(key); }
    template <class KeyType, std::enable_if_t<IsKey<KeyType>, int> = 0>
    const_iterator find(KeyType&& key) const {
        return const_cast<TJsonObjectMap*>(this)->find(key);
    }

    std::pair<iterator, bool> insert(value_type&& value) { return emplace(value.first, std::move(value.second)); }
    std::pair<iterator, bool> insert(const value_type& value) {
        if (const size_type at = Locate(value.first); at != kNoPlace) return {At(at), false};
        items_.push_back(value);
        return {Added(), true};
    }
    template <class InputIt, class = std::enable_if_t<std::is_convertible_v<
                                 typename std::iterator_traits<InputIt>::iterator_category, std::input_iterator_tag>>>
    void insert(InputIt first, InputIt last) {
        for (auto it = first; it != last; ++it) insert(*it);
    }

    friend bool operator==(const TJsonObjectMap& a, const TJsonObjectMap& b) { return a.items_ == b.items_; }
    friend auto operator<=>(const TJsonObjectMap& a, const TJsonObjectMap& b) { return a.items_ <=> b.items_; }

private:
    // Below this many members a look along the members is quicker than hashing.
    static constexpr size_type kIndexFrom = 8;
    static constexpr size_type kNoPlace = std::numeric_limits<std::uint32_t>::max();

    iterator At(size_type place) { return place == kNoPlace ? items_.end() : items_.begin() + static_cast<difference_type>(place); }

    template <class KeyType>
    size_type Locate(const KeyType& key) const {
        const std::string_view name(key);
        if (slots_.empty()) {
            for (size_type i = 0; i < items_.size(); ++i)
                if (std::string_view(items_[i].first) == name) return i;
            return kNoPlace;
        }
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t s = JsonKeyHash(name) & mask;; s = (s + 1) & mask) {
            const std::uint32_t place = slots_[s];
            if (place == 0) return kNoPlace;
            if (std::string_view(items_[place - 1].first) == name) return place - 1;
        }
    }

    template <class KeyType>
    std::pair<iterator, bool> EmplaceKey(KeyType&& key, T&& t) {
        if (const size_type at = Locate(key); at != kNoPlace) return {At(at), false};
        if (items_.size() + 1 >= kNoPlace) throw std::length_error("JSON-Objekt mit zu vielen Einträgen");
        items_.emplace_back(std::forward<KeyType>(key), std::move(t));
        return {Added(), true};
    }

    template <class KeyType>
    T& AtKey(const KeyType& key) {
        const size_type at = Locate(key);
        if (at == kNoPlace) throw std::out_of_range("key not found");
        return items_[at].second;
    }

    template <class KeyType>
    size_type EraseKey(const KeyType& key) {
        const size_type at = Locate(key);
        if (at == kNoPlace) return 0;
        erase(At(at));
        return 1;
    }

    // Indexes the member just appended; a failure to grow the index takes it back.
    iterator Added() {
        try {
            if (items_.size() > kIndexFrom && items_.size() * 2 > slots_.size()) Rebuild();
            else if (!slots_.empty()) Place(slots_, items_.size() - 1);
        } catch (...) {
            items_.pop_back();
            throw;
        }
        return std::prev(items_.end());
    }

    void Rebuild() {
        if (items_.size() <= kIndexFrom) {
            slots_ = {};
            return;
        }
        std::size_t n = 16;
        while (n < items_.size() * 2) n *= 2;
        std::vector<std::uint32_t> table(n, 0);
        for (size_type i = 0; i < items_.size(); ++i) Place(table, i);
        slots_ = std::move(table);
    }

    void Place(std::vector<std::uint32_t>& table, size_type place) const noexcept {
        const std::size_t mask = table.size() - 1;
        std::size_t s = JsonKeyHash(std::string_view(items_[place].first)) & mask;
        while (table[s] != 0) s = (s + 1) & mask;
        table[s] = static_cast<std::uint32_t>(place + 1);
    }

    // Takes one member out of the index before it is erased: the later members
    // move one place down, and the probe run it leaves is closed up, so every
    // member stays reachable from its home slot.
    void Unplace(size_type place) noexcept {
        const std::size_t mask = slots_.size() - 1;
        std::size_t hole = JsonKeyHash(std::string_view(items_[place].first)) & mask;
        while (slots_[hole] != place + 1) hole = (hole + 1) & mask;
        for (std::size_t next = (hole + 1) & mask; slots_[next] != 0; next = (next + 1) & mask) {
            const std::size_t home = JsonKeyHash(std::string_view(items_[slots_[next] - 1].first)) & mask;
            // The member at next stays when its home lies cyclically after the hole.
            const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (stays) continue;
            slots_[hole] = slots_[next];
            hole = next;
        }
        slots_[hole] = 0;
        for (std::uint32_t& slot : slots_)
            if (slot > place + 1) --slot;
    }

    Container items_;
    std::vector<std::uint32_t> slots_;  // 0: free, else a member's place + 1; a power of two, at least twice the members
};

}  // namespace quarvel
