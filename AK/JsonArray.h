/*
 * Keeps JSON values in order in a vector, where each value may itself hold an array or object, so
 * that arrays form the inner nodes of a tree. It can be moved but not copied, so a subtree changes
 * hands without being duplicated.
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/ErrorOr.h>
#include <AK/JsonValue.h>
#include <AK/Vector.h>
#include <AK/kmalloc.h>

namespace AK {

class StringBuilder;

// A sequence of JSON values.
class JsonArray {
    AK_MAKE_NONCOPYABLE(JsonArray);

public:
    JsonArray() = default;
    JsonArray(JsonArray&&) = default;
    JsonArray& operator=(JsonArray&&) = default;

    // Values hold their arrays on the heap; those records come from the
    // thread's default heap like the elements.
    static void* operator new(size_t size)
    {
        void* ptr = kmalloc(size);
        VERIFY(ptr);
        return ptr;
    }
    static void operator delete(void* ptr) { kfree(ptr); }

    size_t size() const { return m_values.size(); }
    bool is_empty() const { return m_values.is_empty(); }

    // The reference points into the vector's storage, so it must not be kept across an append,
    // which may move the elements.
    JsonValue const& at(size_t index) const { return m_values.at(index); }
    JsonValue& at(size_t index) { return m_values.at(index); }
    JsonValue const& operator[](size_t index) const { return at(index); }
    JsonValue& operator[](size_t index) { return at(index); }

    JsonValue const* begin() const { return m_values.begin(); }
    JsonValue const* end() const { return m_values.end(); }

    void append(JsonValue value) { m_values.append(move(value)); }
    // Hands a failed append back as an error, which lets the parser pass it up.
    ErrorOr<void> try_append(JsonValue value) { return m_values.try_append(move(value)); }

    void serialize(StringBuilder&) const;

private:
    Vector<JsonValue> m_values;
};

}

using AK::JsonArray;
