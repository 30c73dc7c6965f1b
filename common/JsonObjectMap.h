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
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/HugePageAllocator.h"
#include "common/JsonKeyHash.h"

namespace quarvel {

// The object type of our Json: members stay in the order they were added (as
// nlohmann's ordered_map keeps them, which our JSON text needs), and an object
// of more than a few members gets a hash index from name to place. Adding a
// member (the parser looks each name up first) and finding one then take the
// same time however many members the object has, so a parse is linear in the
// text. Erasing a member moves the later ones and rebuilds the index.
//
// The index keeps beside each place 32 bits of the name's hash: a probe
// compares those first and reads a member's name only when they agree, so a
// lookup of a new name touches the index alone, and the index grows from
// itself without hashing a name again. The members are pairs with a name that
// can be moved, so growing the list moves them instead of copying every value
// with all it holds; a name must not be changed through an iterator.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
class TJsonObjectMap {
    // Names are given as std::string, std::string_view or C strings.
    template <class KeyType>
    static constexpr bool IsKey = std::is_convertible_v<const std::remove_cvref_t<KeyType>&, std::string_view>;

public:
    using key_type = Key;
    using mapped_type = T;
    using value_type = std::pair<Key, T>;
    using allocator_type = THugePageAllocator<value_type>;
    using Container = std::vector<value_type, allocator_type>;
    using iterator = typename Container::iterator;
    using const_iterator = typename Container::const_iterator;
    using size_type = typename Container::size_type;
    using difference_type = typename Container::difference_type;
    using reference = value_type&;
    using const_reference = const value_type&;
    using key_compare = std::equal_to<>;

    TJsonObjectMap() noexcept(noexcept(Container())) : items_{} {}
    explicit TJsonObjectMap(const Allocator& alloc) noexcept(noexcept(Container(allocator_type(alloc))))
        : items_{allocator_type(alloc)} {}
    template <class It>
    TJsonObjectMap(It first, It last, const Allocator& alloc = Allocator()) : items_{allocator_type(alloc)} {
        insert(first, last);
    }
    TJsonObjectMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
        : items_{allocator_type(alloc)} {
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
    size_type max_size() const noexcept { return std::min<size_type>(items_.max_size(), kMaxMembers); }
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
        items_.erase(first, last);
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

    std::pair<iterator, bool> insert(value_type&& value) {
        return EmplaceKey(std::move(value.first), std::move(value.second));
    }
    std::pair<iterator, bool> insert(const value_type& value) { return EmplaceKey(value.first, T(value.second)); }
    template <class InputIt, class = std::enable_if_t<std::is_convertible_v<
                                 typename std::iterator_traits<InputIt>::iterator_category, std::input_iterator_tag>>>
    void insert(InputIt first, InputIt last) {
        for (auto it = first; it != last; ++it) insert(*it);
    }

    // For a parser, which adds the members of an object one after another:
    // adds a member without looking its name up. Until CloseAppends nothing
    // else may be asked of the map. CloseAppends then indexes the members at
    // once and keeps one member per name, at the place where the name came
    // first and with the value that came last, as adding them one by one does.
    T& AppendUnchecked(key_type&& name) {
        if (items_.size() >= kMaxMembers) throw std::length_error("JSON-Objekt mit zu vielen Einträgen");
        // A large object grows fourfold: its members move a third as often as
        // when doubling, and the room not yet filled costs no memory until used.
        if (items_.size() == items_.capacity() && items_.size() >= kFourfoldFrom) items_.reserve(items_.size() * 4);
        return items_.emplace_back(std::move(name), T{}).second;
    }
    // Appends the members of [first, last), moved, in one block of exactly
    // that size when the map holds none yet.
    template <class It>
    void AppendUnchecked(It first, It last) {
        const auto more = static_cast<size_type>(std::distance(first, last));
        if (more > kMaxMembers - items_.size()) throw std::length_error("JSON-Objekt mit zu vielen Einträgen");
        items_.insert(items_.end(), std::make_move_iterator(first), std::make_move_iterator(last));
    }
    // The value of the member appended last.
    T& LastAppended() noexcept { return items_.back().second; }
    void CloseAppends() {
        std::vector<bool> later;  // members whose name came before
        std::size_t dropped = 0;
        auto fold = [&](size_type first, size_type i) {
            items_[first].second = std::move(items_[i].second);
            if (later.empty()) later.resize(items_.size(), false);
            later[i] = true;
            ++dropped;
        };
        if (items_.size() <= kIndexFrom) {
            // A few members: each compared with those before it, names only
            // where a cheap mark of length and ends agrees.
            slots_ = {};
            std::uint32_t marks[kIndexFrom];
            for (size_type i = 0; i < items_.size(); ++i) marks[i] = MarkOf(items_[i].first);
            for (size_type i = 1; i < items_.size(); ++i)
                for (size_type k = 0; k < i; ++k)
                    if (marks[k] == marks[i] && (later.empty() || !later[k]) && items_[k].first == items_[i].first) {
                        fold(k, i);
                        break;
                    }
        } else {
            // The hashes first, then the slots with a look ahead, so the
            // reads of far apart slots overlap instead of waiting in turn.
            std::vector<std::uint32_t, THugePageAllocator<std::uint32_t>> hashes(items_.size());
            for (size_type i = 0; i < items_.size(); ++i) hashes[i] = HashOf(items_[i].first);
            TSlots table(SlotsFor(items_.size()), TSlot{0, 0});
            const std::size_t mask = table.size() - 1;
            constexpr size_type kAhead = 16;
            for (size_type i = 0; i < items_.size(); ++i) {
                if (i + kAhead < items_.size()) __builtin_prefetch(&table[hashes[i + kAhead] & mask], 1);
                std::size_t s = hashes[i] & mask;
                for (; table[s].Place != 0; s = (s + 1) & mask)
                    if (table[s].Hash == hashes[i] && items_[table[s].Place - 1].first == items_[i].first) break;
                if (table[s].Place != 0) fold(table[s].Place - 1, i);
                else table[s] = {static_cast<std::uint32_t>(i + 1), hashes[i]};
            }
            slots_ = std::move(table);
        }
        if (dropped == 0) return;
        size_type kept = 0;
        for (size_type i = 0; i < items_.size(); ++i)
            if (!later[i]) {
                if (kept != i) items_[kept] = std::move(items_[i]);
                ++kept;
            }
        items_.erase(items_.begin() + static_cast<difference_type>(kept), items_.end());
        Rebuild();
    }

    friend bool operator==(const TJsonObjectMap& a, const TJsonObjectMap& b) { return a.items_ == b.items_; }
    friend auto operator<=>(const TJsonObjectMap& a, const TJsonObjectMap& b) { return a.items_ <=> b.items_; }

private:
    // Up to this many members a look along the members is quicker than hashing.
    static constexpr size_type kIndexFrom = 16;
    static constexpr size_type kFourfoldFrom = 1 << 16;
    static constexpr size_type kNoPlace = std::numeric_limits<std::uint32_t>::max();
    // The index holds at least twice as many slots as members and takes its
    // home slot from 32 bits of the hash, so it never needs more than 2^32 slots.
    static constexpr size_type kMaxMembers = size_type{1} << 31;

    struct TSlot {
        std::uint32_t Place;  // 0: free, else a member's place + 1
        std::uint32_t Hash;   // the low 32 bits of its name's hash
    };
    using TSlots = std::vector<TSlot, THugePageAllocator<TSlot>>;

    static std::uint32_t HashOf(std::string_view name) noexcept { return static_cast<std::uint32_t>(JsonKeyHash(name)); }
    // Equal names have equal marks; most unequal names of one object differ in
    // length or in their first, middle or last byte.
    static std::uint32_t MarkOf(std::string_view name) noexcept {
        if (name.empty()) return 0;
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(name[i])); };
        return (static_cast<std::uint32_t>(name.size()) << 24) ^ (byte(0) << 16) ^ (byte(name.size() / 2) << 8) ^
               byte(name.size() - 1);
    }

    iterator At(size_type place) { return place == kNoPlace ? items_.end() : items_.begin() + static_cast<difference_type>(place); }

    // The slot that holds the name, or the free slot that ends its probe run.
    std::size_t Probe(std::string_view name, std::uint32_t hash) const noexcept {
        const std::size_t mask = slots_.size() - 1;
        std::size_t s = hash & mask;
        for (; slots_[s].Place != 0; s = (s + 1) & mask)
            if (slots_[s].Hash == hash && std::string_view(items_[slots_[s].Place - 1].first) == name) break;
        return s;
    }

    size_type LookAlong(std::string_view name) const noexcept {
        for (size_type i = 0; i < items_.size(); ++i)
            if (std::string_view(items_[i].first) == name) return i;
        return kNoPlace;
    }

    template <class KeyType>
    size_type Locate(const KeyType& key) const {
        const std::string_view name(key);
        if (slots_.empty()) return LookAlong(name);
        const std::size_t s = Probe(name, HashOf(name));
        return slots_[s].Place == 0 ? kNoPlace : slots_[s].Place - 1;
    }

    template <class KeyType>
    std::pair<iterator, bool> EmplaceKey(KeyType&& key, T&& t) {
        const std::string_view name(key);
        if (slots_.empty()) {
            if (const size_type at = LookAlong(name); at != kNoPlace) return {At(at), false};
            items_.emplace_back(std::forward<KeyType>(key), std::move(t));
            if (items_.size() > kIndexFrom) {
                try {
                    Rebuild();
                } catch (...) {
                    items_.pop_back();
                    throw;
                }
            }
            return {std::prev(items_.end()), true};
        }
        const std::uint32_t hash = HashOf(name);
        std::size_t s = Probe(name, hash);
        if (slots_[s].Place != 0) return {At(slots_[s].Place - 1), false};
        if (items_.size() >= kMaxMembers) throw std::length_error("JSON-Objekt mit zu vielen Einträgen");
        // The index grows before the member is added, so a failure leaves both as they were.
        if ((items_.size() + 1) * 2 > slots_.size()) {
            Grow();
            s = Probe(name, hash);
        }
        items_.emplace_back(std::forward<KeyType>(key), std::move(t));
        slots_[s] = {static_cast<std::uint32_t>(items_.size()), hash};
        return {std::prev(items_.end()), true};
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

    static std::size_t SlotsFor(size_type members) {
        std::size_t n = 16;
        while (n < members * 2) n *= 2;
        return n;
    }

    static void Place(TSlots& table, TSlot slot) noexcept {
        const std::size_t mask = table.size() - 1;
        std::size_t s = slot.Hash & mask;
        while (table[s].Place != 0) s = (s + 1) & mask;
        table[s] = slot;
    }

    // Twice the slots, filled from the hashes the index holds.
    void Grow() {
        TSlots table(slots_.size() * 2, TSlot{0, 0});
        for (const TSlot& slot : slots_)
            if (slot.Place != 0) Place(table, slot);
        slots_ = std::move(table);
    }

    // The index made anew from the members' names; none below kIndexFrom members.
    void Rebuild() {
        if (items_.size() <= kIndexFrom) {
            slots_ = {};
            return;
        }
        TSlots table(SlotsFor(items_.size()), TSlot{0, 0});
        for (size_type i = 0; i < items_.size(); ++i)
            Place(table, {static_cast<std::uint32_t>(i + 1), HashOf(items_[i].first)});
        slots_ = std::move(table);
    }

    // Takes one member out of the index before it is erased: the later members
    // move one place down, and the probe run it leaves is closed up, so every
    // member stays reachable from its home slot.
    void Unplace(size_type place) noexcept {
        const std::size_t mask = slots_.size() - 1;
        std::size_t hole = HashOf(items_[place].first) & mask;
        while (slots_[hole].Place != place + 1) hole = (hole + 1) & mask;
        for (std::size_t next = (hole + 1) & mask; slots_[next].Place != 0; next = (next + 1) & mask) {
            const std::size_t home = slots_[next].Hash & mask;
            // The member at next stays when its home lies cyclically after the hole.
            const bool stays = hole <= next ? (hole < home && home <= next) : (hole < home || home <= next);
            if (stays) continue;
            slots_[hole] = slots_[next];
            hole = next;
        }
        slots_[hole] = TSlot{0, 0};
        for (TSlot& slot : slots_)
            if (slot.Place > place + 1) --slot.Place;
    }

    Container items_;
    TSlots slots_;  // a power of two, at least twice the members; empty up to kIndexFrom members
};

}  // namespace quarvel
