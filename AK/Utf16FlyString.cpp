/*
 * Keeps one shared table of string blocks so that equal texts end up in the same block; strings
 * held in a short word bypass it. Lookups search by hash under the table's mutex and take a
 * reference with try_ref, and on a miss the constructor lists the string's own block. The table
 * owns no references, so a block whose count has reached zero can stay listed until its destructor
 * calls back to remove it, and lookups must allow for such dying entries.
 */
#include <AK/HashTable.h>
#include <AK/Mutex.h>
#include <AK/Singleton.h>
#include <AK/StringHash.h>
#include <AK/Utf16Conversions.h>
#include <AK/Utf16FlyString.h>
#include <AK/Utf8View.h>
#include <AK/kmalloc.h>
#include <cstring>
#include <new>

namespace AK {

namespace {

    struct InternedDataTraits : GenericTraits<Utf16StringData const*> {
        static u32 hash(Utf16StringData const* data) { return data->hash(); }

        // Two interned blocks are different texts by construction; a block that
        // is not interned yet may equal a dying one, which it then replaces.
        static bool equals(Utf16StringData const* a, Utf16StringData const* b)
        {
            if (a == b)
                return true;
            if (a->is_interned() && b->is_interned())
                return false;
            return a->view().equals(b->view());
        }
    };

    struct InternedSet {
        Mutex mutex;
        HashTable<Utf16StringData const*, InternedDataTraits> table;
    };

    InternedSet* create_interned_set()
    {
        void* ptr = kmalloc(sizeof(InternedSet));
        VERIFY(ptr);
        std::memset(ptr, 0, sizeof(InternedSet));
        return new (ptr) InternedSet;
    }

    Singleton<InternedSet, create_interned_set> s_interned_set;

    // Looks up an entry under the set's lock and takes a reference to it unless
    // it is already dying.
    template<typename Predicate>
    Optional<Utf16String> find_live_entry(u32 hash, Predicate predicate)
    {
        auto& set = *s_interned_set;
        MutexLocker locker{set.mutex};
        auto it = set.table.find(hash, predicate);
        // A failed try_ref means the count is already zero, so the entry is treated as absent. Its
        // memory is still valid here: an interned block's destructor needs this same mutex before
        // the block can be freed.
        if (it == set.table.end() || !(*it)->try_ref())
            return {};
        // Adopts the reference that try_ref just took, so the count is not raised a second time.
        return Utf16String::adopt_raw_identity(reinterpret_cast<u64>(*it));
    }

    bool is_short_ascii(ReadonlyBytes bytes)
    {
        return bytes.size() <= Utf16String::max_short_length && Utf16Conversions::is_ascii(bytes);
    }

}

Utf16FlyString::Utf16FlyString(Utf16String const& string)
{
    // An interned block is already the shared one and a short word needs no table, so neither
    // takes the lock.
    if (string.has_short_storage() || string.data().is_interned()) {
        m_string = string;
        return;
    }

    auto& data = const_cast<Utf16StringData&>(string.data());
    auto& set = *s_interned_set;
    MutexLocker locker{set.mutex};
    u32 const hash = data.hash();
    auto it = set.table.find(hash, [&](Utf16StringData const* entry) { return InternedDataTraits::equals(entry, &data); });
    // On a hit this fly string shares the listed block, while the caller's string keeps its own
    // separate one.
    if (it != set.table.end() && (*it)->try_ref()) {
        m_string = Utf16String::adopt_raw_identity(reinterpret_cast<u64>(*it));
        return;
    }
    // Inserting before marking lets an equal dying entry's bucket be taken over.
    Utf16StringData const* entry = &data;
    // If both blocks were already marked interned, equals would answer false without comparing
    // texts, and the dying entry would stay listed beside the new one.
    set.table.set(entry, HashSetExistingEntryBehavior::Replace);
    data.mark_interned();
    // This reference belongs to m_string, which adopts it below. Nothing is counted for the table,
    // so being listed does not keep a block alive.
    data.ref();
    m_string = Utf16String::adopt_raw_identity(reinterpret_cast<u64>(&data));
}

Optional<Utf16FlyString> Utf16FlyString::find_utf8(StringView text)
{
    // Empty text counts as not found; from_utf8 then builds the empty short string itself.
    if (text.is_empty())
        return {};
    ReadonlyBytes const bytes{text.bytes(), text.length()};
    // Reported as found whether or not anyone used this text before, because the word alone
    // identifies it.
    if (is_short_ascii(bytes))
        return adopt(Utf16String::from_short_ascii(bytes));
    // Byte-wise hashing matches the stored hash only for ASCII text; other
    // text is found again when it is interned.
    auto found = find_live_entry(string_hash(text.characters_without_null_termination(), text.length()),
        [&](Utf16StringData const* entry) { return entry->view().equals_utf8(text); });
    if (!found.has_value())
        return {};
    return adopt(found.release_value());
}

Optional<Utf16FlyString> Utf16FlyString::find_utf16(Utf16View const& view)
{
    if (view.is_empty())
        return {};
    if (view.length_in_code_units() <= Utf16String::max_short_length && view.is_ascii())
        return adopt(Utf16String::from_utf16(view));
    auto found = find_live_entry(view.hash(), [&](Utf16StringData const* entry) { return entry->view().equals(view); });
    if (!found.has_value())
        return {};
    return adopt(found.release_value());
}

Utf16FlyString Utf16FlyString::from_utf8(StringView utf8_string)
{
    if (auto found = find_utf8(utf8_string); found.has_value())
        return found.release_value();
    // Without this, Utf16String::from_utf8 would quietly turn invalid sequences into U+FFFD. It
    // runs only after a failed lookup.
    VERIFY(Utf8View(utf8_string).validate());
    return Utf16FlyString{Utf16String::from_utf8(utf8_string)};
}

Utf16FlyString Utf16FlyString::from_utf16(Utf16View const& view)
{
    if (auto found = find_utf16(view); found.has_value())
        return found.release_value();
    return Utf16FlyString{Utf16String::from_utf16(view)};
}

void Utf16FlyString::did_destroy_utf16_fly_string_data(Utf16StringData const& data)
{
    auto& set = *s_interned_set;
    MutexLocker locker{set.mutex};
    // Matches by address, not by text: an equal newer block may have taken over the bucket, and
    // removing by text would drop that live entry. Finding nothing is therefore a normal outcome.
    auto it = set.table.find(data.hash(), [&](Utf16StringData const* entry) { return entry == &data; });
    if (it != set.table.end())
        set.table.remove(it);
}

}
