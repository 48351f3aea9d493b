/*
 * Builds tables of the names ICU gives general categories, properties and scripts, and looks names
 * up in them. The row number is the value itself, so a search returns a number that can be used
 * directly. Each table is built on first use and then kept, and general_category_mask turns a
 * category row into a bit mask.
 */
#include <LibUnicode/CharacterTypes.h>
#include <cstring>
#include <iterator>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

namespace Unicode {

namespace {

    // ICU returns null where a name does not exist; that becomes an empty name, which matches
    // nothing.
    PropertyName name_from_icu(char const* name)
    {
        if (!name)
            return {};
        return {name, std::strlen(name)};
    }

    // ICU numbers the short name 0, the long name 1 and further aliases from 2, hence the cast in
    // the third lookup.
    PropertyNameSlot value_slot(UProperty property, int32_t value)
    {
        return {
            name_from_icu(u_getPropertyValueName(property, value, U_LONG_PROPERTY_NAME)),
            name_from_icu(u_getPropertyValueName(property, value, U_SHORT_PROPERTY_NAME)),
            name_from_icu(u_getPropertyValueName(property, value, static_cast<UPropertyNameChoice>(2))),
        };
    }

    // The category masks of the groups LC, L, M, N, P, S, Z and C.
    constexpr u32 group_masks[] = {0xE, 0x3E, 0x1C0, 0xE00, 0x30F80000, 0x0F000000, 0x7000, 0x78001};
    // The group rows fill the end of the table, so a mask added or removed without its row stops
    // the build.
    static_assert(FIRST_GENERAL_CATEGORY_GROUP + std::size(group_masks) == GENERAL_CATEGORY_COUNT);

    // Category 30 does not exist; its row stays empty.
    constexpr u32 category_value_count = 30;

    template<u32 count>
    struct NameTable {
        PropertyNameSlot rows[count];

        Span<PropertyNameSlot const> span() const { return {rows, count}; }
    };

    NameTable<GENERAL_CATEGORY_COUNT> build_general_category_names()
    {
        NameTable<GENERAL_CATEGORY_COUNT> table{};
        for (u32 value = 0; value < category_value_count; ++value)
            table.rows[value] = value_slot(UCHAR_GENERAL_CATEGORY, static_cast<int32_t>(value));
        // ICU finds a group's names by its whole mask: 0x3E, bits 1 to 5, gives the names of L.
        for (size_t group = 0; group < std::size(group_masks); ++group)
            table.rows[FIRST_GENERAL_CATEGORY_GROUP + group] = value_slot(UCHAR_GENERAL_CATEGORY_MASK, static_cast<int32_t>(group_masks[group]));
        return table;
    }

    // The binary properties ICU numbers 0 to 75; those this ICU lacks stay
    // empty.
    constexpr u32 binary_property_row_count = 76;

    NameTable<PROPERTY_COUNT> build_property_names()
    {
        NameTable<PROPERTY_COUNT> table{};
        for (u32 property = 0; property < binary_property_row_count; ++property) {
            auto const icu_property = static_cast<UProperty>(property);
            table.rows[property] = {
                name_from_icu(u_getPropertyName(icu_property, U_LONG_PROPERTY_NAME)),
                name_from_icu(u_getPropertyName(icu_property, U_SHORT_PROPERTY_NAME)),
                name_from_icu(u_getPropertyName(icu_property, static_cast<UPropertyNameChoice>(2))),
            };
        }
        // These rows get just a long name, which is enough, since find accepts a match on any one
        // of the three.
        table.rows[PROPERTY_ANY].long_name = name_from_icu("Any");
        table.rows[PROPERTY_ASCII].long_name = name_from_icu("ASCII");
        table.rows[PROPERTY_ASSIGNED].long_name = name_from_icu("Assigned");
        return table;
    }

    // Script codes this ICU does not know stay empty.
    NameTable<SCRIPT_COUNT> build_script_names()
    {
        NameTable<SCRIPT_COUNT> table{};
        for (u32 script = 0; script < SCRIPT_COUNT; ++script) {
            auto const code = static_cast<UScriptCode>(script);
            table.rows[script] = {
                name_from_icu(uscript_getName(code)),
                name_from_icu(uscript_getShortName(code)),
                name_from_icu(u_getPropertyValueName(UCHAR_SCRIPT, static_cast<int32_t>(script), static_cast<UPropertyNameChoice>(2))),
            };
        }
        return table;
    }

    // Takes the first row that has the name. A miss returns the table's size, one past the last
    // row, so callers must compare before indexing.
    u32 find(Span<PropertyNameSlot const> table, StringView name)
    {
        for (size_t row = 0; row < table.size(); ++row) {
            auto const& slot = table[row];
            if (slot.long_name.matches(name) || slot.short_name.matches(name) || slot.further_alias.matches(name))
                return static_cast<u32>(row);
        }
        return static_cast<u32>(table.size());
    }

}

// The comparison is exact, including case. An empty name that is present is settled by length
// alone, so memcmp is not reached.
bool PropertyName::matches(StringView name) const
{
    return is_present() && length == name.length() && (length == 0 || std::memcmp(characters, name.characters_without_null_termination(), length) == 0);
}

// ICU's name data lives as long as the process; the tables only point into it.
Span<PropertyNameSlot const> general_category_names()
{
    // A function-local static is initialised once, even with several threads, and stays in place,
    // so the returned span remains valid.
    static auto const table = build_general_category_names();
    return table.span();
}

Span<PropertyNameSlot const> property_names()
{
    static auto const table = build_property_names();
    return table.span();
}

Span<PropertyNameSlot const> script_names()
{
    static auto const table = build_script_names();
    return table.span();
}

u32 find_general_category(StringView name) { return find(general_category_names(), name); }
u32 find_property(StringView name) { return find(property_names(), name); }
u32 find_script(StringView name) { return find(script_names(), name); }

// A single category gives one bit: row 9 gives 0x200, which lies within the N group's 0xE00. A
// failed find_general_category gives GENERAL_CATEGORY_COUNT and so mask 0, which selects nothing.
u32 general_category_mask(u32 row)
{
    if (row >= GENERAL_CATEGORY_COUNT)
        return 0;
    if (row >= FIRST_GENERAL_CATEGORY_GROUP)
        return group_masks[row - FIRST_GENERAL_CATEGORY_GROUP];
    return 1u << row;
}

}
