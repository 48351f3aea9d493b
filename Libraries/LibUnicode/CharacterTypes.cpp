/*
 * Answers questions about Unicode properties for callers that hold names as raw text or ids from
 * an earlier resolution. A name and optional value pass through resolve, which turns them into a
 * kind and a row number; unicode_code_point_has_property then picks the test for that kind and
 * asks ICU or a mask table. The lookups share one convention: a find function answers its table's
 * length when nothing matches, so a row below that length is the proof of a hit. Validity for
 * patterns is decided separately and is stricter than resolution. Properties of strings have their
 * own path, which flattens ICU's set into a buffer of words.
 */
#include <AK/Assertions.h>
#include <AK/Optional.h>
#include <AK/Vector.h>
#include <LibUnicode/CharacterTypes.h>
#include <LibUnicode/FFI/CharacterTypes.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

namespace Unicode {

namespace {

    // One past the last code point, so comparisons against it are strict.
    constexpr u32 CODE_POINT_LIMIT = 0x110000;

    // The view borrows the caller's bytes, which must outlive its use. A null name stops the
    // process, even with length 0.
    StringView name_from_ffi(char const* name, size_t length)
    {
        VERIFY(name != nullptr);
        return {name, length};
    }

    Optional<StringView> value_from_ffi(char const* value, size_t length)
    {
        // Only a null pointer means that no value was given. A non-null pointer with length 0 is a
        // value, and sends resolve down its name-and-value branch.
        if (!value)
            return {};
        return StringView{value, length};
    }

    // The properties that take a value, by either of their names.
    enum class ValuedProperty {
        GeneralCategory,
        Script,
        ScriptExtensions,
    };

    // The comparison is exact, so "script" or "SC" is not recognised.
    Optional<ValuedProperty> valued_property(StringView name)
    {
        if (name == "gc"sv || name == "General_Category"sv)
            return ValuedProperty::GeneralCategory;
        if (name == "sc"sv || name == "Script"sv)
            return ValuedProperty::Script;
        if (name == "scx"sv || name == "Script_Extensions"sv)
            return ValuedProperty::ScriptExtensions;
        return {};
    }

    // A row's mask may hold several category bits, which lets a group such as L use the same test
    // as a single category. For "A", u_charType gives 1, so bit 1 of the mask decides. A row
    // outside the table has mask 0 and matches nothing.
    bool has_general_category(u32 code_point, u32 row)
    {
        return (general_category_mask(row) >> u_charType(static_cast<UChar32>(code_point))) & 1;
    }

    // Rows of the script table are numbered as ICU's script codes, so the row is compared with
    // ICU's answer directly. An ICU failure counts as no match.
    bool has_script(u32 code_point, u32 row)
    {
        if (row >= SCRIPT_COUNT)
            return false;
        UErrorCode status = U_ZERO_ERROR;
        auto const script = uscript_getScript(static_cast<UChar32>(code_point), &status);
        return U_SUCCESS(status) && static_cast<u32>(script) == row;
    }

    // Differs from has_script for characters shared between scripts: U+30FC has the script Common,
    // yet this test accepts it for both Hiragana and Katakana.
    bool has_script_extension(u32 code_point, u32 row)
    {
        return row < SCRIPT_COUNT && uscript_hasScript(static_cast<UChar32>(code_point), static_cast<UScriptCode>(row));
    }

    // The ICU binary properties this table names, 0 to 75.
    constexpr u32 ICU_BINARY_PROPERTY_ROWS = 76;

    bool has_binary_property(u32 code_point, u32 id)
    {
        switch (id) {
        case PROPERTY_ANY:
            return code_point < CODE_POINT_LIMIT;
        case PROPERTY_ASCII:
            return code_point < 0x80;
        case PROPERTY_ASSIGNED:
            return u_isdefined(static_cast<UChar32>(code_point));
        default:
            // Ids below 76 double as ICU's own property numbers, hence the plain cast. Row 76 lies
            // between them and the pseudo properties at 77 to 79, so it matches nothing.
            return id < ICU_BINARY_PROPERTY_ROWS && u_hasBinaryProperty(static_cast<UChar32>(code_point), static_cast<UProperty>(id));
        }
    }

    bool is_string_property(u32 id) { return id >= FIRST_STRING_PROPERTY && id <= LAST_STRING_PROPERTY; }

    // Binary properties a pattern may not name: ICU's
    // Full_Composition_Exclusion, Grapheme_Link, Hyphen, Case_Sensitive, the
    // normalisation and segmentation helpers, the POSIX classes,
    // Prepended_Concatenation_Mark and the rows from IDS_Unary_Operator on.
    bool is_pattern_property(u32 id)
    {
        switch (id) {
        case 9:
        case 12:
        case 14:
        case 34:
        case 37 ... 41:
        case 44 ... 48:
        case 63:
        case 72 ... 76:
            return false;
        default:
            return true;
        }
    }

    // The id means nothing without its kind, since the same number is a row in different tables.
    struct ResolvedProperty {
        u8 kind;
        u32 id;
    };

    // A lone name is a binary property, else a general category, else a
    // script (whose lone name matches although no pattern may use it).
    Optional<ResolvedProperty> resolve(StringView name, Optional<StringView> value)
    {
        if (value.has_value()) {
            auto const property = valued_property(name);
            // A binary property given with a value ends here unresolved; the name is not retried
            // alone.
            if (!property.has_value())
                return {};
            if (*property == ValuedProperty::GeneralCategory) {
                if (auto const row = find_general_category(*value); row < GENERAL_CATEGORY_COUNT)
                    return ResolvedProperty{UNICODE_PROPERTY_KIND_GENERAL_CATEGORY, row};
                return {};
            }
            // Both script properties look their value up in the same table and differ only in the
            // kind, which later selects the test.
            auto const kind = *property == ValuedProperty::Script ? UNICODE_PROPERTY_KIND_SCRIPT : UNICODE_PROPERTY_KIND_SCRIPT_EXTENSIONS;
            if (auto const row = find_script(*value); row < SCRIPT_COUNT)
                return ResolvedProperty{static_cast<u8>(kind), row};
            return {};
        }

        if (auto const id = find_property(name); id < PROPERTY_COUNT)
            return ResolvedProperty{UNICODE_PROPERTY_KIND_BINARY_PROPERTY, id};
        if (auto const row = find_general_category(name); row < GENERAL_CATEGORY_COUNT)
            return ResolvedProperty{UNICODE_PROPERTY_KIND_GENERAL_CATEGORY, row};
        if (auto const row = find_script(name); row < SCRIPT_COUNT)
            return ResolvedProperty{UNICODE_PROPERTY_KIND_SCRIPT, row};
        return {};
    }

    // The strings of two or more code points of a property of strings, each
    // as its code points.
    Vector<Vector<u32>> strings_of(u32 id)
    {
        Vector<Vector<u32>> strings;
        UErrorCode status = U_ZERO_ERROR;
        // ICU owns this set, so it is only read and never closed here.
        auto const* set = u_getBinaryPropertySet(static_cast<UProperty>(id), &status);
        if (U_FAILURE(status) || !set)
            return strings;

        // Items are the ranges, whose single code points are not listed, and
        // then the strings.
        Vector<UChar, 64> units;
        units.resize(64);
        for (int32_t item = uset_getRangeCount(set); item < uset_getItemCount(set); ++item) {
            UChar32 start = 0;
            UChar32 end = 0;
            status = U_ZERO_ERROR;
            int32_t length = uset_getItem(set, item, &start, &end, units.data(), static_cast<int32_t>(units.size()), &status);
            // On overflow ICU reports the length it needs. The status must be reset before the
            // second call, because ICU functions return at once when handed a failure.
            if (status == U_BUFFER_OVERFLOW_ERROR) {
                units.resize(static_cast<size_t>(length));
                status = U_ZERO_ERROR;
                length = uset_getItem(set, item, &start, &end, units.data(), static_cast<int32_t>(units.size()), &status);
            }
            if (U_FAILURE(status) || length <= 0)
                continue;
            Vector<u32> code_points;
            // U16_NEXT advances the offset by one or two units, so the loop has no step of its
            // own. A flag made of two regional indicators is four units but two code points.
            for (int32_t offset = 0; offset < length;) {
                UChar32 code_point = 0;
                U16_NEXT(units.data(), offset, length, code_point);
                code_points.append(static_cast<u32>(code_point));
            }
            if (code_points.size() >= 2)
                strings.append(move(code_points));
        }
        return strings;
    }

}

}

using namespace Unicode;

extern "C" bool unicode_property_matches(uint32_t code_point, char const* name, size_t name_length, char const* value, size_t value_length)
{
    auto const property = resolve(name_from_ffi(name, name_length), value_from_ffi(value, value_length));
    return property.has_value() && unicode_code_point_has_property(code_point, property->kind, property->id);
}

extern "C" bool unicode_resolve_property(char const* name, size_t name_length, char const* value, size_t value_length, uint8_t* out_kind, uint32_t* out_id)
{
    auto const property = resolve(name_from_ffi(name, name_length), value_from_ffi(value, value_length));
    if (!property.has_value())
        return false;
    *out_kind = property->kind;
    *out_id = property->id;
    return true;
}

// The id comes from the caller's compiled pattern: one outside its table
// matches nothing.
extern "C" bool unicode_code_point_has_property(uint32_t code_point, uint8_t kind, uint32_t id)
{
    // A wrong id merely fails to match, but a kind outside these four stops the process.
    switch (kind) {
    case UNICODE_PROPERTY_KIND_SCRIPT:
        return has_script(code_point, id);
    case UNICODE_PROPERTY_KIND_SCRIPT_EXTENSIONS:
        return has_script_extension(code_point, id);
    case UNICODE_PROPERTY_KIND_GENERAL_CATEGORY:
        return has_general_category(code_point, id);
    case UNICODE_PROPERTY_KIND_BINARY_PROPERTY:
        return id < PROPERTY_COUNT && has_binary_property(code_point, id);
    default:
        VERIFY_NOT_REACHED();
    }
}

extern "C" bool unicode_is_string_property(char const* name, size_t name_length)
{
    // An unknown name yields 80, which is above the last string row, 71, so it needs no check of
    // its own.
    return is_string_property(find_property(name_from_ffi(name, name_length)));
}

extern "C" bool unicode_property_is_valid(char const* name_data, size_t name_length, char const* value_data, size_t value_length)
{
    auto const name = name_from_ffi(name_data, name_length);
    if (auto const value = value_from_ffi(value_data, value_length); value.has_value()) {
        auto const property = valued_property(name);
        if (!property.has_value())
            return false;
        if (*property == ValuedProperty::GeneralCategory)
            return find_general_category(*value) < GENERAL_CATEGORY_COUNT;
        return find_script(*value) < SCRIPT_COUNT;
    }

    // A script name alone matches but may not stand in a pattern.
    if (auto const id = find_property(name); id < PROPERTY_COUNT)
        return is_pattern_property(id);
    // Reached only when the name is no binary property; an excluded property has already been
    // refused without trying the categories.
    return find_general_category(name) < GENERAL_CATEGORY_COUNT;
}

extern "C" uint32_t unicode_get_property_strings(char const* name, size_t name_length, uint32_t* buffer, uint32_t capacity)
{
    auto const id = find_property(name_from_ffi(name, name_length));
    if (!is_string_property(id))
        return 0;

    auto const strings = strings_of(id);
    // The count word is still needed when there are no strings, so an answer of 0 is left to mean
    // that the name is no property of strings.
    if (strings.is_empty()) {
        if (buffer && capacity != 0)
            buffer[0] = 0;
        return 1;
    }

    // One word for the count, then one length word per string plus its code points: strings of 2
    // and 3 code points need 1 + 3 + 4 = 8. The sum is 64 bits wide so that the check below sees
    // an excess instead of a wrapped value.
    u64 needed = 1;
    for (auto const& string : strings)
        needed += 1 + string.size();
    VERIFY(needed <= UINT32_MAX);
    // A caller can pass a null buffer to learn the size, then call again with enough room. A short
    // buffer is left untouched, not partly filled.
    if (!buffer || capacity < needed)
        return static_cast<u32>(needed);

    size_t word = 0;
    buffer[word++] = static_cast<u32>(strings.size());
    for (auto const& string : strings) {
        buffer[word++] = static_cast<u32>(string.size());
        for (auto code_point : string)
            buffer[word++] = code_point;
    }
    return static_cast<u32>(needed);
}

extern "C" bool unicode_is_id_start(uint32_t code_point) { return u_isIDStart(static_cast<UChar32>(code_point)); }
extern "C" bool unicode_is_id_continue(uint32_t code_point) { return u_isIDPart(static_cast<UChar32>(code_point)); }

extern "C" bool unicode_code_point_has_emoji_presentation(uint32_t code_point)
{
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_EMOJI_PRESENTATION);
}

extern "C" bool unicode_code_point_is_default_ignorable(uint32_t code_point)
{
    return u_hasBinaryProperty(static_cast<UChar32>(code_point), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}
