#pragma once

// A hash table for caches that are read far more often than they change: the
// entries sit densely in insertion order and a power-of-two array of slots,
// probed linearly, points into them. Entries are removed only in bulk, which
// rebuilds the slots, so probing never meets a tombstone. The hash function
// carries its table's seed.

#include <AK/SecondHalf/Allocator.h>
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

namespace gfx {

template<typename Key, typename Value, typename Hash, typename Equal>
class SeededHashTable {
public:
    struct Entry {
        Key key;
        Value value;
        std::uint64_t hash;
    };

    explicit SeededHashTable(Hash hash)
        : m_hash(std::move(hash))
    {
    }

    std::size_t size() const { return m_entries.size(); }
    // Entries the slots take before they grow: half of them, which keeps
    // probe runs short.
    std::size_t capacity() const { return m_slots.size() / 2; }
    std::span<Entry> entries() { return m_entries; }
    std::span<Entry const> entries() const { return m_entries; }

    template<typename KeyLike>
    std::uint64_t hash_of(KeyLike const& key) const
    {
        return m_hash(key);
    }

    template<typename KeyLike>
    Entry* find(KeyLike const& key, std::uint64_t hash)
    {
        return const_cast<Entry*>(std::as_const(*this).find(key, hash));
    }

    template<typename KeyLike>
    Entry const* find(KeyLike const& key, std::uint64_t hash) const
    {
        if (m_slots.empty())
            return nullptr;
        std::size_t const mask = m_slots.size() - 1;
        for (std::size_t position = hash & mask;; position = (position + 1) & mask) {
            std::uint64_t const slot = m_slots[position];
            if (slot == 0)
                return nullptr;
            if ((slot >> 32) != (hash >> 32))
                continue;
            Entry const& entry = m_entries[static_cast<std::uint32_t>(slot) - 1];
            if (entry.hash == hash && m_equal(entry.key, key))
                return &entry;
        }
    }

    template<typename KeyLike>
    Entry const* find(KeyLike const& key) const
    {
        return find(key, hash_of(key));
    }

    // The key must not be in the table yet. The entry stays where it is
    // until the next insertion or removal.
    Entry& insert(std::uint64_t hash, Key key, Value value)
    {
        if (m_entries.size() + 1 > capacity())
            rebuild_slots(std::max<std::size_t>(minimum_slots, m_slots.size() * 2));
        m_entries.push_back({std::move(key), std::move(value), hash});
        place(m_entries.size() - 1);
        return m_entries.back();
    }

    // Keeps the order of the entries that stay; slots more than four times
    // what is left shrink to room for twice that.
    template<typename Remove>
    void remove_if(Remove remove)
    {
        std::size_t kept = 0;
        for (std::size_t index = 0; index < m_entries.size(); ++index) {
            if (remove(m_entries[index]))
                continue;
            if (kept != index)
                m_entries[kept] = std::move(m_entries[index]);
            ++kept;
        }
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(kept), m_entries.end());
        if (4 * m_entries.size() >= capacity()) {
            rebuild_slots(m_slots.size());
            return;
        }
        ak::Vector<Entry> compact;
        compact.reserve(2 * m_entries.size());
        for (auto& entry : m_entries)
            compact.push_back(std::move(entry));
        m_entries = std::move(compact);
        rebuild_slots(m_entries.empty() ? 0 : std::bit_ceil(4 * m_entries.size()));
    }

private:
    static constexpr std::size_t minimum_slots = 8;

    void rebuild_slots(std::size_t slot_count)
    {
        m_slots.assign(slot_count, 0);
        for (std::size_t index = 0; index < m_entries.size(); ++index)
            place(index);
    }

    // Slots hold the entry's index plus one (0 is empty) and, above it, the
    // top half of its hash, so that most mismatches never touch the entry.
    void place(std::size_t index)
    {
        std::uint64_t const hash = m_entries[index].hash;
        std::size_t const mask = m_slots.size() - 1;
        std::size_t position = hash & mask;
        while (m_slots[position] != 0)
            position = (position + 1) & mask;
        m_slots[position] = (hash & 0xFFFFFFFF00000000u) | (index + 1);
    }

    ak::Vector<Entry> m_entries;
    ak::Vector<std::uint64_t> m_slots;
    [[no_unique_address]] Hash m_hash;
    [[no_unique_address]] Equal m_equal;
};

}
