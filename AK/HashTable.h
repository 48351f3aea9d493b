/*
 * Stores values in one array of buckets, whose length is a power of two so that masking a hash
 * gives the home bucket. An insertion grows the array first if needed, then probes forward, and
 * may push residents further along; a removal pulls followers back. Both depend on each used
 * bucket knowing its distance from home, and on at least one free bucket to end every probe.
 * Entries therefore change address, which makes iterators and references stale after a change. In
 * the ordered form, each such move also repairs the links between entries.
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/Checked.h>
#include <AK/Error.h>
#include <AK/ErrorOr.h>
#include <AK/StdLibExtras.h>
#include <AK/Traits.h>
#include <AK/Try.h>
#include <AK/Types.h>
#include <AK/kmalloc.h>
#include <bit>
#include <cerrno>
#include <new>

namespace AK {

enum class HashSetResult {
    InsertedNewEntry = 0,
    ReplacedExistingEntry = 1,
    KeptExistingEntry = 2,
};

enum class HashSetExistingEntryBehavior {
    Replace,
    Keep,
};

// Free, or used with probe length state - 1; a used bucket whose probe length
// does not fit in the byte recomputes it from the stored hash.
enum class BucketState : u8 {
    // Must be zero, because a new array comes zeroed from kcalloc and has to read as entirely
    // free.
    Free = 0,
    CalculateLength = 255,
};

namespace Detail {

    template<typename T, bool IsOrdered>
    struct HashTableBucket {
        // Holds a live T only while the bucket is in use; the storage of a free bucket is raw
        // memory.
        T* slot() { return std::launder(reinterpret_cast<T*>(storage)); }

        BucketState state;
        // Keeping the full hash lets probing skip most equality checks and lets a rehash place
        // entries without hashing them again.
        u32 hash;
        alignas(T) u8 storage[sizeof(T)];
    };

    template<typename T>
    struct HashTableBucket<T, true> {
        T* slot() { return std::launder(reinterpret_cast<T*>(storage)); }

        HashTableBucket* previous;
        HashTableBucket* next;
        BucketState state;
        u32 hash;
        alignas(T) u8 storage[sizeof(T)];
    };

    // Empty for the unordered table, so the member of this type need not take up space there.
    template<typename Bucket, bool IsOrdered>
    struct HashTableOrder {
    };

    // The ends of the insertion order, which the links inside the buckets keep.
    template<typename Bucket>
    struct HashTableOrder<Bucket, true> {
        Bucket* first{nullptr};
        Bucket* last{nullptr};
    };

    template<typename Bucket, typename ValueType, bool IsOrdered>
    class HashTableIterator {
    public:
        HashTableIterator(Bucket* bucket, Bucket* end)
            : m_bucket(bucket)
            , m_end(end)
        {
        }

        bool operator==(HashTableIterator const& other) const { return m_bucket == other.m_bucket; }
        ValueType& operator*() const { return *m_bucket->slot(); }
        ValueType* operator->() const { return m_bucket->slot(); }

        HashTableIterator& operator++()
        {
            if constexpr (IsOrdered) {
                m_bucket = m_bucket->next;
            } else {
                // Steps at least once, then skips free buckets; the end test comes first so that
                // the bucket past the array is not read.
                do
                    ++m_bucket;
                while (m_bucket != m_end && m_bucket->state == BucketState::Free);
            }
            return *this;
        }

        Bucket* bucket() const { return m_bucket; }

    private:
        Bucket* m_bucket;
        Bucket* m_end;
    };

}

// An open-addressing table with linear probing and the Robin Hood rule: an
// entry far from its home bucket takes the place of one closer to its own.
// Removal shifts the following entries back, so no tombstones build up. The
// ordered form also links its entries in insertion order.
template<typename T, typename TraitsForT = Traits<T>, bool IsOrdered = false>
class HashTable {
    using Bucket = Detail::HashTableBucket<T, IsOrdered>;

public:
    using Iterator = Detail::HashTableIterator<Bucket, T, IsOrdered>;
    using ConstIterator = Detail::HashTableIterator<Bucket, T const, IsOrdered>;

    HashTable() = default;

    HashTable(HashTable const& other)
    {
        // Inserts in the order of iteration, so an ordered copy keeps the source's order. A failed
        // allocation stops at the check in set().
        for (auto const& value : other)
            set(value);
    }

    HashTable(HashTable&& other)
        : m_buckets(exchange(other.m_buckets, nullptr))
        , m_order(exchange(other.m_order, {}))
        , m_size(exchange(other.m_size, 0))
        , m_mask(exchange(other.m_mask, 0))
    {
    }

    ~HashTable() { clear(); }

    HashTable& operator=(HashTable const& other)
    {
        if (this != &other) {
            // The copy is finished before the move assignment clears the old entries.
            HashTable copy{other};
            *this = move(copy);
        }
        return *this;
    }

    HashTable& operator=(HashTable&& other)
    {
        if (this != &other) {
            clear();
            m_buckets = exchange(other.m_buckets, nullptr);
            m_order = exchange(other.m_order, {});
            m_size = exchange(other.m_size, 0);
            m_mask = exchange(other.m_mask, 0);
        }
        return *this;
    }

    size_t size() const { return m_size; }
    bool is_empty() const { return m_size == 0; }
    size_t capacity() const { return m_buckets ? m_mask + 1 : 0; }

    Iterator begin() { return make_iterator<Iterator>(first_bucket()); }
    Iterator end() { return make_iterator<Iterator>(nullptr); }
    ConstIterator begin() const { return make_iterator<ConstIterator>(first_bucket()); }
    ConstIterator end() const { return make_iterator<ConstIterator>(nullptr); }

    template<typename U = T>
    requires(std::is_same_v<std::remove_cvref_t<U>, T>)
        ErrorOr<HashSetResult> try_set(U&& value, HashSetExistingEntryBehavior behavior = HashSetExistingEntryBehavior::Replace)
    {
        // The hash is taken before the value is forwarded, since write() may move from it.
        u32 hash = TraitsForT::hash(value);
        // The check comes before probing, so it also runs when the entry
        // turns out to exist already.
        if (should_grow())
            TRY(try_grow());
        return write(forward<U>(value), hash, behavior);
    }

    template<typename U = T>
    requires(std::is_same_v<std::remove_cvref_t<U>, T>)
        HashSetResult set(U&& value, HashSetExistingEntryBehavior behavior = HashSetExistingEntryBehavior::Replace)
    {
        auto _temporary_result = try_set(forward<U>(value), behavior);
        VERIFY(!_temporary_result.is_error());
        return _temporary_result.release_value();
    }

    // Looks an entry up by its hash; the predicate decides equality, so a key
    // of another type than T may be used.
    template<typename Predicate>
    Iterator find(u32 hash, Predicate predicate)
    {
        Bucket* bucket = lookup(hash, predicate);
        return bucket ? make_iterator<Iterator>(bucket) : end();
    }

    template<typename Predicate>
    ConstIterator find(u32 hash, Predicate predicate) const
    {
        Bucket* bucket = lookup(hash, predicate);
        return bucket ? make_iterator<ConstIterator>(bucket) : end();
    }

    Iterator find(T const& value)
    {
        return find(TraitsForT::hash(value), [&](T const& other) { return TraitsForT::equals(value, other); });
    }

    ConstIterator find(T const& value) const
    {
        return find(TraitsForT::hash(value), [&](T const& other) { return TraitsForT::equals(value, other); });
    }

    bool contains(T const& value) const { return find(value) != end(); }

    bool remove(T const& value)
    {
        auto it = find(value);
        if (it == end())
            return false;
        remove(it);
        return true;
    }

    // The iterator must point at an entry, not at the end. Afterwards the same bucket may hold the
    // follower that was shifted back, so advancing the old iterator could skip it.
    void remove(Iterator iterator) { delete_bucket(*iterator.bucket()); }

    template<typename Predicate>
    bool remove_all_matching(Predicate predicate)
    {
        // When a run of entries wraps round the array, a kept entry from the front can shift into
        // the last buckets, and the predicate then sees it a second time.
        bool removed_any = false;
        // A removal shifts the next entries back into the emptied bucket, so
        // the same index is looked at again.
        for (size_t index = 0; index < capacity();) {
            Bucket& bucket = m_buckets[index];
            if (bucket.state != BucketState::Free && predicate(*bucket.slot())) {
                delete_bucket(bucket);
                removed_any = true;
                continue;
            }
            ++index;
        }
        return removed_any;
    }

    void clear()
    {
        if (!m_buckets)
            return;
        // The array is raw memory to kfree, so live values need their destructors run first;
        // trivially destructible types skip the scan.
        if constexpr (!std::is_trivially_destructible_v<T>) {
            for (size_t index = 0; index < capacity(); ++index) {
                if (m_buckets[index].state != BucketState::Free)
                    m_buckets[index].slot()->~T();
            }
        }
        kfree(m_buckets);
        m_buckets = nullptr;
        m_order = {};
        m_size = 0;
        m_mask = 0;
    }

private:
    static constexpr size_t minimum_capacity = 8;
    // Leaves free buckets at all times, which the endless probe loops need in order to stop. At
    // capacity 8 the sixth entry gives 6 * 100 = 600 against 8 * 70 = 560, so the table grows
    // before it is written.
    static constexpr size_t max_load_percent = 70;

    static BucketState state_for_probe_length(size_t probe_length)
    {
        // Lengths 0 to 253 are stored as 1 to 254. From 254 on, the value 255 stands for all
        // lengths, and probe_length_of() works them out.
        return probe_length >= 254 ? BucketState::CalculateLength : static_cast<BucketState>(probe_length + 1);
    }

    size_t probe_length_of(Bucket& bucket) const
    {
        // The bucket must be in use: a free one has state 0 and the subtraction would wrap.
        if (bucket.state != BucketState::CalculateLength)
            return static_cast<size_t>(bucket.state) - 1;
        VERIFY(&bucket >= m_buckets);
        size_t index = &bucket - m_buckets;
        // The mask undoes wrapping round the array. With mask 7, home 6 and index 1, (1 - 6) & 7
        // gives 3, the steps through 7, 0 and 1.
        return (index - (bucket.hash & m_mask)) & m_mask;
    }

    bool should_grow() const
    {
        return !m_buckets || (m_size + 1) * 100 >= capacity() * max_load_percent;
    }

    ErrorOr<void> try_grow()
    {
        if (!m_buckets)
            return try_rehash(minimum_capacity);
        Checked<size_t> doubled = capacity();
        doubled *= 2;
        // An overflowing size is reported as being out of memory, and the table stays as it was.
        if (doubled.has_overflow())
            return Error::from_errno(ENOMEM);
        size_t wanted = max(capacity() + 1, doubled.value());
        return try_rehash(max(std::bit_ceil(wanted), minimum_capacity));
    }

    // The capacity must be a power of two, as the mask is derived from it.
    ErrorOr<void> try_rehash(size_t new_capacity)
    {
        VERIFY(new_capacity >= size());
        auto* new_buckets = static_cast<Bucket*>(kcalloc(new_capacity, sizeof(Bucket)));
        // Returns before any member has changed, so a failed growth leaves the entries usable.
        if (!new_buckets)
            return Error::from_errno(ENOMEM);

        // From here on write() works on the new array; the old one is reachable only through these
        // locals.
        Bucket* old_buckets = exchange(m_buckets, new_buckets);
        size_t old_capacity = old_buckets ? m_mask + 1 : 0;
        auto old_order = exchange(m_order, {});
        m_mask = new_capacity - 1;
        // Reset because fill() counts each entry again as it arrives.
        m_size = 0;

        auto move_over = [&](Bucket& old_bucket) {
            write(move(*old_bucket.slot()), old_bucket.hash, HashSetExistingEntryBehavior::Replace);
            old_bucket.slot()->~T();
        };
        if constexpr (IsOrdered) {
            // Reading next after the move works because write() takes only the value, leaving the
            // old bucket's links in place until the array is freed.
            for (Bucket* bucket = old_order.first; bucket; bucket = bucket->next)
                move_over(*bucket);
        } else {
            for (size_t index = 0; index < old_capacity; ++index) {
                if (old_buckets[index].state != BucketState::Free)
                    move_over(old_buckets[index]);
            }
        }
        kfree(old_buckets);
        return {};
    }

    template<typename U>
    HashSetResult write(U&& value, u32 hash, HashSetExistingEntryBehavior behavior)
    {
        // The caller must have ensured that an array with a free bucket exists; without one this
        // loop would not end.
        size_t index = hash & m_mask;
        for (size_t probe_length = 0;; ++probe_length, index = (index + 1) & m_mask) {
            Bucket& bucket = m_buckets[index];
            if (bucket.state == BucketState::Free) {
                fill(bucket, forward<U>(value), hash, probe_length);
                return HashSetResult::InsertedNewEntry;
            }
            // The stored hash is compared first to avoid a possibly costly equality check.
            if (bucket.hash == hash && TraitsForT::equals(*bucket.slot(), value)) {
                if (behavior == HashSetExistingEntryBehavior::Keep)
                    return HashSetResult::KeptExistingEntry;
                // The new value is built in the same bucket, so the probe length, the hash and the
                // place in the insertion order stay as they were.
                bucket.slot()->~T();
                new (bucket.slot()) T(forward<U>(value));
                return HashSetResult::ReplacedExistingEntry;
            }
            size_t resident_probe_length = probe_length_of(bucket);
            // A resident nearer its home than the newcomer is to its own proves that no equal
            // entry lies further on, since that entry would have claimed this bucket. If the
            // newcomer is 2 steps out and the resident 1, the newcomer takes the bucket and the
            // resident moves on.
            if (resident_probe_length < probe_length) {
                // Holds the resident outside the array for a while. In the ordered form its
                // neighbours then point at this stack bucket, until carry_forward() puts the entry
                // back into the array.
                Bucket displaced;
                relocate(bucket, displaced);
                fill(bucket, forward<U>(value), hash, probe_length);
                carry_forward(displaced, index, resident_probe_length);
                return HashSetResult::InsertedNewEntry;
            }
        }
    }

    // Moves a displaced entry on until a free bucket takes it, swapping it
    // with every resident that sits closer to its home than it would.
    void carry_forward(Bucket& carried, size_t index, size_t probe_length)
    {
        for (;;) {
            // The arguments describe the bucket the entry has just lost, so both advance before
            // the first look.
            index = (index + 1) & m_mask;
            ++probe_length;
            Bucket& bucket = m_buckets[index];
            if (bucket.state == BucketState::Free) {
                relocate(carried, bucket);
                // relocate() copied the state from the old position, so the new distance has to be
                // written over it.
                bucket.state = state_for_probe_length(probe_length);
                return;
            }
            size_t resident_probe_length = probe_length_of(bucket);
            if (resident_probe_length < probe_length) {
                // A second stack bucket is needed for the swap: the resident steps out, the
                // carried entry goes in, and the resident becomes the carried one with its own
                // distance.
                Bucket resident;
                relocate(bucket, resident);
                relocate(carried, bucket);
                bucket.state = state_for_probe_length(probe_length);
                relocate(resident, carried);
                probe_length = resident_probe_length;
            }
        }
    }

    template<typename U>
    void fill(Bucket& bucket, U&& value, u32 hash, size_t probe_length)
    {
        // The bucket must be free and its storage must hold no live value, because nothing is
        // destroyed here.
        new (bucket.slot()) T(forward<U>(value));
        bucket.state = state_for_probe_length(probe_length);
        bucket.hash = hash;
        if constexpr (IsOrdered) {
            // A new entry joins at the tail of the insertion order, wherever its bucket lies in
            // the array.
            bucket.previous = m_order.last;
            bucket.next = nullptr;
            (m_order.last ? m_order.last->next : m_order.first) = &bucket;
            m_order.last = &bucket;
        }
        ++m_size;
    }

    // Moves an entry between buckets (or a bucket on the stack); its place in
    // the insertion order follows it.
    void relocate(Bucket& from, Bucket& to)
    {
        // The target must hold no live value. After the move the source's value is destroyed and
        // its bucket marked free, so exactly one of the two owns the entry.
        new (to.slot()) T(move(*from.slot()));
        from.slot()->~T();
        to.state = exchange(from.state, BucketState::Free);
        to.hash = from.hash;
        if constexpr (IsOrdered) {
            // The neighbours, or the ends of the order when there is no neighbour, must be pointed
            // at the new address, or they would keep referring to the emptied bucket.
            to.previous = from.previous;
            to.next = from.next;
            (to.previous ? to.previous->next : m_order.first) = &to;
            (to.next ? to.next->previous : m_order.last) = &to;
        }
    }

    void delete_bucket(Bucket& bucket)
    {
        VERIFY(&bucket >= m_buckets);
        size_t shift_to_index = &bucket - m_buckets;
        bucket.slot()->~T();
        bucket.state = BucketState::Free;
        // The entry is unlinked before the shifting starts, because that may fill this bucket with
        // another entry and its links.
        if constexpr (IsOrdered) {
            (bucket.previous ? bucket.previous->next : m_order.first) = bucket.next;
            (bucket.next ? bucket.next->previous : m_order.last) = bucket.previous;
        }
        --m_size;

        // Closes the gap so that lookups may still stop at the first free bucket. If bucket 3 is
        // emptied, bucket 4 holds an entry whose home is 3 and bucket 5 one at home, then the
        // entry in 4 moves to 3 with length 0, bucket 4 becomes free and the loop stops at 5.
        for (size_t shift_from_index = (shift_to_index + 1) & m_mask;; shift_from_index = (shift_from_index + 1) & m_mask) {
            Bucket& from = m_buckets[shift_from_index];
            if (from.state == BucketState::Free)
                return;
            // Must be read before the move, which frees the bucket and clears its state.
            size_t probe_length = probe_length_of(from);
            // An entry already in its home bucket must not move back, since probing starts at the
            // home and would miss it.
            if (probe_length == 0)
                return;
            VERIFY(shift_to_index <= m_mask);
            Bucket& to = m_buckets[shift_to_index];
            relocate(from, to);
            to.state = state_for_probe_length(probe_length - 1);
            // The bucket just vacated is the next gap to fill.
            shift_to_index = shift_from_index;
        }
    }

    template<typename Predicate>
    Bucket* lookup(u32 hash, Predicate& predicate) const
    {
        if (!m_buckets)
            return nullptr;
        for (size_t index = hash & m_mask;; index = (index + 1) & m_mask) {
            Bucket& bucket = m_buckets[index];
            // A free bucket ends the search, since insertion would have used it and removal leaves
            // no gap between an entry and its home.
            if (bucket.state == BucketState::Free)
                return nullptr;
            if (bucket.hash == hash && predicate(*bucket.slot()))
                return &bucket;
        }
    }

    Bucket* first_bucket() const
    {
        if constexpr (IsOrdered) {
            return m_order.first;
        } else {
            // Scans from the front, so starting an iteration over a large, nearly empty unordered
            // table costs time in proportion to its capacity.
            for (size_t index = 0; index < capacity(); ++index) {
                if (m_buckets[index].state != BucketState::Free)
                    return &m_buckets[index];
            }
            return nullptr;
        }
    }

    // The unordered end is one past the array; the ordered end is null.
    template<typename IteratorType>
    IteratorType make_iterator(Bucket* bucket) const
    {
        if constexpr (IsOrdered)
            return {bucket, nullptr};
        // Without an array both begin and end become null and compare equal.
        Bucket* array_end = m_buckets ? m_buckets + capacity() : nullptr;
        return {bucket ? bucket : array_end, array_end};
    }

    // Owned by the table, and null until the first insertion, after clear() and after being moved
    // from.
    Bucket* m_buckets{nullptr};
    [[no_unique_address]] Detail::HashTableOrder<Bucket, IsOrdered> m_order;
    size_t m_size{0};
    // Capacity minus one while an array exists. It is also 0 without one, so capacity() has to
    // test the pointer first.
    size_t m_mask{0};
};

template<typename T, typename TraitsForT = Traits<T>>
using OrderedHashTable = HashTable<T, TraitsForT, true>;

}

using AK::BucketState;
using AK::HashSetExistingEntryBehavior;
using AK::HashSetResult;
using AK::HashTable;
using AK::OrderedHashTable;
