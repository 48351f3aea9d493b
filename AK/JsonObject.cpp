/*
 * Keeps an object's members in an insertion-ordered hash map and writes them out in that order.
 * The typed getters share find(), which searches with a borrowed key and builds no String.
 * Serializing recurses through the member values, all into one builder.
 */
#include <AK/JsonArray.h>
#include <AK/JsonObject.h>
#include <AK/JsonString.h>
#include <AK/StringBuilder.h>
#include <AK/StringHash.h>
#include <AK/Try.h>

namespace AK {

// A key that is not UTF-8 stops the program here, so unchecked text must be turned into a String
// first, as the parser does.
void JsonObject::set(StringView key, JsonValue value)
{
    set(MUST(String::from_utf8(key)), move(value));
}

void JsonObject::set(String key, JsonValue value)
{
    m_members.set(move(key), move(value));
}

JsonValue const* JsonObject::find(StringView key) const
{
    if (m_members.is_empty())
        return nullptr;
    // This must equal the hash the map computes for the same text held as a String, or keys that
    // are present would be missed.
    u32 const hash = string_hash(key.characters_without_null_termination(), key.length());
    // Different keys can share a hash, so the text itself decides.
    auto it = m_members.find(hash, [&](String const& candidate) { return candidate.view() == key; });
    if (it == m_members.end())
        return nullptr;
    return &it->value;
}

Optional<String const&> JsonObject::get_string(StringView key) const
{
    auto const* value = find(key);
    if (!value || !value->is_string())
        return {};
    // Refers to the string inside the map, so it is valid no longer than the member is.
    return value->as_string();
}

Optional<JsonObject const&> JsonObject::get_object(StringView key) const
{
    auto const* value = find(key);
    if (!value || !value->is_object())
        return {};
    return value->as_object();
}

Optional<JsonArray const&> JsonObject::get_array(StringView key) const
{
    auto const* value = find(key);
    if (!value || !value->is_array())
        return {};
    return value->as_array();
}

void JsonObject::serialize(StringBuilder& builder) const
{
    MUST(builder.try_append('{'));
    bool first = true;
    for (auto const& member : m_members) {
        if (!first)
            MUST(builder.try_append(','));
        first = false;
        serialize_json_string(builder, member.key.view());
        MUST(builder.try_append(':'));
        member.value.serialize(builder);
    }
    MUST(builder.try_append('}'));
}

String JsonObject::serialized() const
{
    StringBuilder builder;
    serialize(builder);
    return MUST(builder.to_string());
}

}
