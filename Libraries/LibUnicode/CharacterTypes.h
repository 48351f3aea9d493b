#pragma once

#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>

namespace Unicode {

// One name of a property or value as ICU spells it: a pointer into ICU's own
// NUL-terminated name data and its length, or empty when ICU has none.
struct PropertyName {
    char const* characters{nullptr};
    size_t length{0};

    bool is_present() const { return characters != nullptr; }
    bool matches(StringView) const;
};

// The long name, the short name and ICU's further alias of one property or
// value. A row's index in its table is the id that the flat entries use.
struct PropertyNameSlot {
    PropertyName long_name;
    PropertyName short_name;
    PropertyName further_alias;
};

// Each table has one row per id; its length is also the not-found answer.
static constexpr u32 GENERAL_CATEGORY_COUNT = 39;
static constexpr u32 PROPERTY_COUNT = 80;
static constexpr u32 SCRIPT_COUNT = 213;

// The rows of the general-category groups (LC, L, M, N, P, S, Z, C).
static constexpr u32 FIRST_GENERAL_CATEGORY_GROUP = 31;
// Pseudo properties that are no ICU binary property.
static constexpr u32 PROPERTY_ANY = 77;
static constexpr u32 PROPERTY_ASCII = 78;
static constexpr u32 PROPERTY_ASSIGNED = 79;
// The properties of strings, Basic_Emoji to RGI_Emoji.
static constexpr u32 FIRST_STRING_PROPERTY = 65;
static constexpr u32 LAST_STRING_PROPERTY = 71;

Span<PropertyNameSlot const> general_category_names();
Span<PropertyNameSlot const> property_names();
Span<PropertyNameSlot const> script_names();

// The first row with an alias of exactly these bytes, else the table's count.
u32 find_general_category(StringView);
u32 find_property(StringView);
u32 find_script(StringView);

// Bit n set matches ICU general category n; 0 for a row outside the table.
u32 general_category_mask(u32 row);

}
