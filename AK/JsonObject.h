#pragma once

#include <AK/Assertions.h>
#include <AK/HashMap.h>
#include <AK/JsonValue.h>
#include <AK/Optional.h>
#include <AK/String.h>
#include <AK/StringView.h>
#include <AK/kmalloc.h>

namespace AK {

class JsonArray;
class StringBuilder;

// A JSON object: members keep the order in which their keys were first set,
// so whoever builds an object decides the key order of its text.
class JsonObject {
    AK_MAKE_NONCOPYABLE(JsonObject);

public:
    JsonObject() = default;
    JsonObject(JsonObject&&) = default;
    JsonObject& operator=(JsonObject&&) = default;

    // Values hold their objects on the heap; those records come from the
    // thread's default heap like the members.
    static void* operator new(size_t size)
    {
        void* ptr = kmalloc(size);
        VERIFY(ptr);
        return ptr;
    }
    static void operator delete(void* ptr) { kfree(ptr); }

    size_t size() const { return m_members.size(); }
    bool is_empty() const { return m_members.is_empty(); }

    // A key that is already there keeps its place and takes the new value.
    void set(StringView key, JsonValue value);
    void set(String key, JsonValue value);

    // The member's value, when it is there and of the asked kind.
    Optional<String const&> get_string(StringView key) const;
    Optional<JsonObject const&> get_object(StringView key) const;
    Optional<JsonArray const&> get_array(StringView key) const;

    void serialize(StringBuilder&) const;
    String serialized() const;

private:
    JsonValue const* find(StringView key) const;

    OrderedHashMap<String, JsonValue> m_members;
};

}

using AK::JsonObject;
