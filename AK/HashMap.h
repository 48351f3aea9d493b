/*
 * Adapts the hash table to key and value pairs by storing both in one entry and giving the table
 * traits that look at the key alone. Lookups hash the key, let the table probe, and hand back an
 * iterator or a reference into the bucket. Such references and iterators hold only until an
 * insertion or removal, since either may move entries between buckets.
 */
#pragma once

#include <AK/HashTable.h>
#include <AK/Optional.h>

namespace AK {

// A map over HashTable: each entry holds its key and value, and is hashed and
// compared by its key.
template<typename K, typename V, typename KeyTraits = Traits<K>, bool IsOrdered = false>
class HashMap {
public:
    // The key can be reached through an iterator but must not change in a way that affects its
    // hash or equality, since the bucket was chosen from the old hash.
    struct Entry {
        K key;
        V value;
    };

private:
    // The value plays no part, so setting an existing key finds the old entry and, under Replace,
    // swaps out the whole entry, key included.
    struct EntryTraits {
        static u32 hash(Entry const& entry) { return KeyTraits::hash(entry.key); }
        static bool equals(Entry const& a, Entry const& b) { return KeyTraits::equals(a.key, b.key); }
    };

    using Table = HashTable<Entry, EntryTraits, IsOrdered>;

public:
    using Iterator = typename Table::Iterator;
    using ConstIterator = typename Table::ConstIterator;

    size_t size() const { return m_table.size(); }
    bool is_empty() const { return m_table.is_empty(); }
    size_t capacity() const { return m_table.capacity(); }

    Iterator begin() { return m_table.begin(); }
    Iterator end() { return m_table.end(); }
    ConstIterator begin() const { return m_table.begin(); }
    ConstIterator end() const { return m_table.end(); }

    // With Keep and an existing key, the key and value passed in are dropped. An error means the
    // table could not grow and nothing was inserted.
    ErrorOr<HashSetResult> try_set(K key, V value, HashSetExistingEntryBehavior behavior = HashSetExistingEntryBehavior::Replace)
    {
        return m_table.try_set(Entry{move(key), move(value)}, behavior);
    }

    HashSetResult set(K key, V value, HashSetExistingEntryBehavior behavior = HashSetExistingEntryBehavior::Replace)
    {
        return m_table.set(Entry{move(key), move(value)}, behavior);
    }

    // Looks up by a hash and a key of any type the predicate can compare.
    template<typename Predicate>
    Iterator find(u32 hash, Predicate predicate)
    {
        // The hash must equal what KeyTraits::hash gives for the wanted key, because the predicate
        // is asked only about entries whose stored hash matches.
        return m_table.find(hash, [&](Entry const& entry) { return predicate(entry.key); });
    }

    template<typename Predicate>
    ConstIterator find(u32 hash, Predicate predicate) const
    {
        return m_table.find(hash, [&](Entry const& entry) { return predicate(entry.key); });
    }

    Iterator find(K const& key)
    {
        return find(KeyTraits::hash(key), [&](K const& other) { return KeyTraits::equals(key, other); });
    }

    ConstIterator find(K const& key) const
    {
        return find(KeyTraits::hash(key), [&](K const& other) { return KeyTraits::equals(key, other); });
    }

    bool contains(K const& key) const { return find(key) != end(); }

    Optional<V&> get(K const& key)
    {
        auto it = find(key);
        if (it == end())
            return {};
        return it->value;
    }

    Optional<V const&> get(K const& key) const
    {
        auto it = find(key);
        if (it == end())
            return {};
        return it->value;
    }

    // The value of key, made by make_value first when the key is missing.
    template<typename MakeValue>
    V& ensure(K const& key, MakeValue make_value)
    {
        auto it = find(key);
        if (it == end()) {
            set(key, make_value());
            // Setting reports only what happened, not where the entry went, and may have rehashed
            // the table, so the key is looked up again.
            it = find(key);
        }
        return it->value;
    }

    Optional<V> take(K const& key)
    {
        auto it = find(key);
        if (it == end())
            return {};
        // The value is moved out first because the removal destroys the entry and may shift
        // another one into its bucket.
        V value = move(it->value);
        m_table.remove(it);
        return value;
    }

    bool remove(K const& key)
    {
        auto it = find(key);
        if (it == end())
            return false;
        m_table.remove(it);
        return true;
    }

    void remove(Iterator iterator) { m_table.remove(iterator); }

    template<typename Predicate>
    bool remove_all_matching(Predicate predicate)
    {
        // The predicate receives the stored value by reference, so it can also update the entries
        // it keeps.
        return m_table.remove_all_matching([&](Entry& entry) { return predicate(entry.key, entry.value); });
    }

    void clear() { m_table.clear(); }

private:
    Table m_table;
};

template<typename K, typename V, typename KeyTraits = Traits<K>>
using OrderedHashMap = HashMap<K, V, KeyTraits, true>;

}

using AK::HashMap;
using AK::OrderedHashMap;
