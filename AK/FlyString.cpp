#include <AK/FlyString.h>
#include <AK/HashTable.h>
#include <AK/Mutex.h>
#include <AK/Singleton.h>
#include <AK/kmalloc.h>
#include <new>

namespace AK {

namespace {

    using Detail::StringData;

    struct FlyStringDataTraits : GenericTraits<StringData const*> {
        static u32 hash(StringData const* data) { return data->hash(); }
        // Equal bytes, so that interning a text replaces a dying entry for it.
        static bool equals(StringData const* a, StringData const* b) { return a == b || a->view() == b->view(); }
    };

    // Holds no references: a block leaves the set when it dies.
    struct FlyStringSet {
        Mutex mutex;
        HashTable<StringData const*, FlyStringDataTraits> table;
    };

    FlyStringSet* create_fly_string_set()
    {
        void* ptr = kmalloc(sizeof(FlyStringSet));
        VERIFY(ptr);
        return ::new (ptr) FlyStringSet;
    }

    Singleton<FlyStringSet, create_fly_string_set> s_fly_string_set;

}

FlyString::FlyString(String const& string)
{
    if (string.is_short_string() || string.data().is_fly_string()) {
        StringBase::operator=(string);
        return;
    }
    StringData const& data = string.data();
    auto& set = *s_fly_string_set;
    MutexLocker locker(set.mutex);
    auto existing = set.table.find(data.hash(), [&](StringData const* entry) { return entry->view() == data.view(); });
    // A block whose count reached zero is dying and must not be revived.
    if (existing != set.table.end() && (*existing)->try_ref()) {
        StringBase::operator=(String{adopt_ref(**existing)});
        return;
    }
    set.table.set(&data);
    data.set_fly_string();
    StringBase::operator=(string);
}

void FlyString::did_destroy_fly_string_data(StringData const& data)
{
    auto& set = *s_fly_string_set;
    MutexLocker locker(set.mutex);
    // By identity: the entry for this text may already be another block.
    auto entry = set.table.find(data.hash(), [&](StringData const* candidate) { return candidate == &data; });
    if (entry != set.table.end())
        set.table.remove(entry);
}

}
