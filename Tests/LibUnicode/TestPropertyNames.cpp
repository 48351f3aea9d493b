/*
 * Pins down the row numbers that name lookups give for general categories, properties and scripts,
 * the rows that stay empty, and the bit masks built from category rows. A short name and its long
 * form share one row, and a name that is not found gives a number of its own for each table: 39,
 * 80 or 213.
 */
#include <LibUnicode/CharacterTypes.h>
#include <gtest/gtest.h>
#include <string>

using namespace Unicode;

namespace {

enum class Table {
    GeneralCategory,
    Property,
    Script,
};

u32 find(Table table, StringView name)
{
    switch (table) {
    case Table::GeneralCategory:
        return find_general_category(name);
    case Table::Property:
        return find_property(name);
    case Table::Script:
        return find_script(name);
    }
    // Reached only by a value outside the enum. It could not serve as "not found", since row 0 is
    // a real one: "Cn" or "Alphabetic".
    return 0;
}

}

TEST(PropertyNames, NamesAreFoundByExactBytesInTheirTable)
{
    struct Case {
        Table table;
        StringView name;
        u32 row;
    };
    Case const cases[] = {
        {Table::GeneralCategory, "Lu"sv, 1},
        {Table::GeneralCategory, "Uppercase_Letter"sv, 1},
        {Table::GeneralCategory, "Cc"sv, 15},
        // ICU's further alias.
        {Table::GeneralCategory, "cntrl"sv, 15},
        {Table::GeneralCategory, "digit"sv, 9},
        {Table::GeneralCategory, "Cn"sv, 0},
        {Table::GeneralCategory, "LC"sv, 31},
        {Table::GeneralCategory, "L"sv, 32},
        {Table::GeneralCategory, "Letter"sv, 32},
        {Table::GeneralCategory, "C"sv, 38},
        // No loose matching.
        {Table::GeneralCategory, "LU"sv, 39},
        {Table::GeneralCategory, "lu"sv, 39},
        {Table::GeneralCategory, "Uppercase Letter"sv, 39},
        {Table::GeneralCategory, ""sv, 39},
        {Table::Property, "Alphabetic"sv, 0},
        {Table::Property, "Alpha"sv, 0},
        {Table::Property, "Hyphen"sv, 14},
        {Table::Property, "RGI_Emoji"sv, 71},
        {Table::Property, "Basic_Emoji"sv, 65},
        {Table::Property, "Any"sv, 77},
        {Table::Property, "ASCII"sv, 78},
        {Table::Property, "Assigned"sv, 79},
        {Table::Property, "alphabetic"sv, 80},
        {Table::Property, ""sv, 80},
        {Table::Script, "Grek"sv, 14},
        {Table::Script, "Greek"sv, 14},
        {Table::Script, "Latn"sv, 25},
        {Table::Script, "Zinh"sv, 1},
        {Table::Script, "Inherited"sv, 1},
        {Table::Script, "Qaai"sv, 1},
        {Table::Script, "greek"sv, 213},
        {Table::Script, ""sv, 213},
    };
    // A StringView carries its length and need not end in a null byte, so the name is copied by
    // length for the failure message.
    for (auto const& c : cases)
        EXPECT_EQ(find(c.table, c.name), c.row) << std::string(c.name.characters_without_null_termination(), c.name.length());
}

TEST(PropertyNames, EmptyRowsAreNeverFound)
{
    // Row 30 lies just before the group "LC" at 31, and property row 76 just before "Any" at 77.
    EXPECT_FALSE(general_category_names()[30].long_name.is_present());
    EXPECT_FALSE(property_names()[76].long_name.is_present());
    // Rows this ICU does not have stay empty instead of holding stray names.
    for (u32 row = 72; row <= 76; ++row)
        EXPECT_FALSE(property_names()[row].long_name.is_present()) << row;
    // The upper bound is the table's size, so the last script row is checked too.
    for (u32 row = 200; row < SCRIPT_COUNT; ++row)
        EXPECT_FALSE(script_names()[row].long_name.is_present()) << row;
    // Empty rows still count towards the size, which keeps the rows after them at their numbers.
    EXPECT_EQ(general_category_names().size(), GENERAL_CATEGORY_COUNT);
    EXPECT_EQ(property_names().size(), PROPERTY_COUNT);
    EXPECT_EQ(script_names().size(), SCRIPT_COUNT);
}

TEST(PropertyNames, GroupMasksCoverTheirCategories)
{
    // Bit n stands for category row n: 0x3E has bits 1 to 5 set, the five letter categories from
    // "Lu" at row 1 onwards. A single category gives one bit, so row 0 gives 1 and row 1 gives 2.
    EXPECT_EQ(general_category_mask(find_general_category("L"sv)), 0x3Eu);
    EXPECT_EQ(general_category_mask(0), 1u);
    EXPECT_EQ(general_category_mask(1), 2u);
    // A row outside the table matches nothing.
    EXPECT_EQ(general_category_mask(GENERAL_CATEGORY_COUNT), 0u);
    // Shifting a 32-bit value by this much is undefined in C++, so the row has to be checked
    // against the table before any shift.
    EXPECT_EQ(general_category_mask(0xFFFFFFFF), 0u);
}
