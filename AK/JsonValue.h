#pragma once

#include <AK/Error.h>
#include <AK/ErrorOr.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/Platform.h>
#include <AK/String.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <AK/Variant.h>
#include <type_traits>

namespace AK {

class JsonArray;
class JsonObject;
class StringBuilder;

// One JSON value of any kind. Integers keep their sign as parsed or built:
// non-negative numbers read from text are unsigned. Arrays and objects live
// on the heap and belong to the value alone; values move, they never copy.
class JsonValue {
    AK_MAKE_NONCOPYABLE(JsonValue);

public:
    // The alternative indices; readers and the parser rely on this order.
    enum class Type : u8 {
        Null = 0,
        Bool = 1,
        I64 = 2,
        U64 = 3,
        Double = 4,
        String = 5,
        Array = 6,
        Object = 7,
    };

    JsonValue();
    // Only a real bool: a pointer or number must not quietly become one.
    template<typename T>
    requires(std::is_same_v<T, bool>) JsonValue(T value)
        : m_value(value)
    {
    }
    JsonValue(i32);
    JsonValue(i64);
    JsonValue(u64);
    JsonValue(double);
    JsonValue(String);
    JsonValue(StringView);
    JsonValue(JsonArray&&);
    JsonValue(JsonObject&&);

    // A moved-from string holds the empty string; a moved-from array or
    // object may only be destroyed or assigned to.
    JsonValue(JsonValue&&);
    JsonValue& operator=(JsonValue&&);
    ~JsonValue();

    static ErrorOr<JsonValue> from_string(StringView);

    Type type() const { return static_cast<Type>(m_value.index()); }
    bool is_null() const { return type() == Type::Null; }
    bool is_bool() const { return type() == Type::Bool; }
    bool is_i64() const { return type() == Type::I64; }
    bool is_u64() const { return type() == Type::U64; }
    bool is_double() const { return type() == Type::Double; }
    bool is_string() const { return type() == Type::String; }
    bool is_array() const { return type() == Type::Array; }
    bool is_object() const { return type() == Type::Object; }

    bool as_bool() const { return m_value.get<bool>(); }
    i64 as_i64() const { return m_value.get<i64>(); }
    u64 as_u64() const { return m_value.get<u64>(); }
    double as_double() const { return m_value.get<double>(); }
    String const& as_string() const { return m_value.get<String>(); }
    JsonArray const& as_array() const { return *m_value.get<NonnullOwnPtr<JsonArray>>(); }
    JsonArray& as_array() { return *m_value.get<NonnullOwnPtr<JsonArray>>(); }
    JsonObject const& as_object() const { return *m_value.get<NonnullOwnPtr<JsonObject>>(); }
    JsonObject& as_object() { return *m_value.get<NonnullOwnPtr<JsonObject>>(); }

    // Appends the value as compact JSON text.
    void serialize(StringBuilder&) const;

private:
    Variant<Empty, bool, i64, u64, double, String, NonnullOwnPtr<JsonArray>, NonnullOwnPtr<JsonObject>> m_value;
};

}

using AK::JsonValue;
