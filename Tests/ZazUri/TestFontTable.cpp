/*
 * Checks how tables are found in raw font bytes and then read through a harfbuzz face. The first
 * tests build small files by hand, with wrong offsets, lengths and counts, and look tables up in
 * the bytes directly. Later ones open real fonts to read known fields and to ask whether a table
 * is present. The last builds a name table and checks which language is chosen.
 */
#include "FontFiles.h"
#include "SfntBuilder.h"
#include <ExpectFailure.h>
#include <ZazUri/Font/FontSettings.h>
#include <ZazUri/Font/FontTable.h>
#include <gtest/gtest.h>
#include <hb.h>

using namespace Gfx;
using FontFiles::FaceSource;
using FontFiles::TestTypeface;
using TestSupport::stops_verifying;

namespace {

// A view that owns nothing, so the bytes must outlive it.
ReadonlyBytes span_of(Sfnt::Bytes const& bytes)
{
    return {bytes.data(), bytes.size()};
}

struct Found {
    size_t offset;
    size_t length;
};

// Looks up a four-letter tag and turns the library's location into a Found the tests can compare.
Optional<Found> find(Sfnt::Bytes const& file, uint16_t index, std::string const& tag)
{
    // The first letter goes into the lowest byte: "name", 6E 61 6D 65, becomes 0x656D616E.
    u32 text_order = 0;
    for (size_t letter = 0; letter < 4; ++letter)
        text_order |= static_cast<u32>(static_cast<u8>(tag[letter])) << (8 * letter);
    auto location = find_table_in_font_file(span_of(file), index, text_order);
    if (!location.has_value())
        return {};
    return Found{location->offset, location->length};
}

// Sets the total size, filling up with zeros or cutting off the end, so a record can be placed
// exactly against the end of the file.
Sfnt::Bytes with_padding(Sfnt::Writer writer, size_t size)
{
    auto bytes = writer.take();
    bytes.resize(size);
    return bytes;
}

}

TEST(FindTableInFontFile, DirectoryRecordsAreCheckedAgainstTheFile)
{
    using Sfnt::offset_table;
    auto const file_of_1000 = [](std::vector<Sfnt::TableRecord> const& records) { return with_padding(offset_table(records), 1000); };

    struct Case {
        char const* name;
        Sfnt::Bytes file;
        char const* tag;
        Optional<Found> expected;
    };
    // An hmtx of 1000 bytes at offset 2 has 998 left in the file, cut to 996 as its records are 4
    // bytes long; a vmtx at 997 has 3 left, less than one record, and is not found. 0xFFFFFF00 +
    // 0x200 is 0x100 in 32 bits, which would look like a place inside the file. The directory has
    // 12 bytes and 16 for each record, so in a file of 40 bytes the second record, ending at 44,
    // is cut.
    Case const cases[] = {
        {"a table inside the file", file_of_1000({{"name", 100, 50}}), "name", Found{100, 50}},
        {"a table ending at the end", file_of_1000({{"name", 900, 100}}), "name", Found{900, 100}},
        {"a missing tag", file_of_1000({{"name", 100, 50}}), "cmap", {}},
        {"an out-of-file record gives way to a later one", file_of_1000({{"name", 990, 50}, {"name", 200, 10}}), "name", Found{200, 10}},
        {"an offset past the end", file_of_1000({{"name", 1001, 0}}), "name", {}},
        {"a length of 0 ends the scan", file_of_1000({{"name", 100, 0}, {"name", 200, 10}}), "name", {}},
        {"offset + length wraps in 32 bits", file_of_1000({{"name", 0xFFFFFF00, 0x200}}), "name", {}},
        {"hmtx past the end is cut to whole records", file_of_1000({{"hmtx", 2, 1000}}), "hmtx", Found{2, 996}},
        {"vmtx past the end is cut to whole records", file_of_1000({{"vmtx", 997, 100}}), "vmtx", {}},
        {"hmtx with an offset past the end is skipped", file_of_1000({{"hmtx", 2000, 4}, {"hmtx", 40, 8}}), "hmtx", Found{40, 8}},
        {"a record cut by the end stops the scan", with_padding(offset_table({{"cmap", 100, 4}, {"name", 40, 4}}), 40), "name", {}},
        {"no tables", file_of_1000({}), "name", {}},
        {"three bytes", Sfnt::Bytes{0, 1, 0}, "name", {}},
        {"an offset table cut short", Sfnt::Bytes{0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0}, "name", {}},
    };
    for (auto const& test : cases) {
        auto const found = find(test.file, 0, test.tag);
        // Must hold before both values are read, as either may be empty.
        ASSERT_EQ(found.has_value(), test.expected.has_value()) << test.name;
        if (found.has_value()) {
            EXPECT_EQ(found->offset, test.expected->offset) << test.name;
            EXPECT_EQ(found->length, test.expected->length) << test.name;
        }
    }
}

TEST(FindTableInFontFile, FaceIndexSelectsAFontOfACollection)
{
    // The two names differ in text and length, 5 and 7 bytes, so a lookup in the wrong font of the
    // collection shows.
    Sfnt::Writer first_name;
    first_name.tag("first");
    Sfnt::Writer second_name;
    second_name.tag("second!");
    auto const first = Sfnt::font({{"name", first_name.take()}});
    auto const second = Sfnt::font({{"name", second_name.take()}, {"cmap", Sfnt::Bytes(8)}});
    auto const collection = Sfnt::collection({first, second});

    auto const in_first = find(collection, 0, "name");
    auto const in_second = find(collection, 1, "name");
    ASSERT_TRUE(in_first.has_value());
    ASSERT_TRUE(in_second.has_value());
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(&collection[in_first->offset]), in_first->length), "first");
    EXPECT_EQ(std::string(reinterpret_cast<char const*>(&collection[in_second->offset]), in_second->length), "second!");
    EXPECT_TRUE(find(collection, 1, "cmap").has_value());
    EXPECT_FALSE(find(collection, 0, "cmap").has_value());
    EXPECT_FALSE(find(collection, 2, "name").has_value());
    EXPECT_FALSE(find(collection, 3, "name").has_value());
    // A plain font file has only face 0.
    EXPECT_FALSE(find(first, 1, "name").has_value());

    // A font count beyond the header, and an offset table past the end.
    auto lying_count = collection;
    // The font count is big-endian at bytes 8 to 11, so this makes it 200. Index 150 is then below
    // the count but beyond the two offsets the header holds.
    lying_count[11] = 200;
    EXPECT_FALSE(find(lying_count, 150, "name").has_value());
    auto lying_offset = collection;
    // The second font's offset starts at byte 16. A top byte of 0xFF moves it far past the end,
    // while the first offset, at byte 12, stays intact.
    lying_offset[16] = 0xFF;
    EXPECT_FALSE(find(lying_offset, 1, "name").has_value());
    EXPECT_TRUE(find(lying_offset, 0, "name").has_value());
}

TEST(FontTable, ReadsFromTheFileOrTableByTable)
{
    auto const bytes = FontFiles::read(FontFiles::dejavu_sans);
    // The same bytes are served in two ways, and the results must not depend on which.
    for (auto source : {FaceSource::WholeFile, FaceSource::TableByTable}) {
        auto typeface = TestTypeface::create(bytes, {.source = source});
        FontTable const head(typeface->harfbuzz_face(), text_order_tag("head"));
        // The fixed offsets below need the full 54 bytes of a head table.
        ASSERT_EQ(head.size(), 54u);
        // Offset 12 holds the table's magic number, and offset 18 the units per em.
        EXPECT_EQ(head.read_u32(12), 0x5F0F3CF5u);
        EXPECT_EQ(head.read_u16(18), 2048);
        // The bytes may run on past the table's end, so only this lower bound is checked for both
        // sources.
        EXPECT_GE(head.bytes_to_end().size(), head.size());
        EXPECT_TRUE(FontTable(typeface->harfbuzz_face(), text_order_tag("zzzz")).is_empty());
    }
}

TEST(FontTable, ReadsPastTheEndStopTheProcess)
{
    auto typeface = TestTypeface::open(FontFiles::dejavu_sans);
    FontTable const head(typeface->harfbuzz_face(), text_order_tag("head"));
    // The table has 54 bytes, so the last 16-bit read starts at 52 and the last 32-bit read at 50.
    // Both offsets here are one too high.
    EXPECT_TRUE(stops_verifying([&] { (void)head.read_u16(53); }, "contains(offset, 2)", "Libraries/ZazUri/Font/FontTable.cpp"));
    EXPECT_TRUE(stops_verifying([&] { (void)head.read_u32(51); }, "contains(offset, 4)", "Libraries/ZazUri/Font/FontTable.cpp"));
}

TEST(FaceHasTable, AnswersFromTheDirectory)
{
    auto dejavu = TestTypeface::open(FontFiles::dejavu_sans);
    auto emoji = TestTypeface::open(FontFiles::noto_color_emoji);
    EXPECT_TRUE(face_has_table(dejavu->harfbuzz_face(), text_order_tag("GSUB")));
    EXPECT_FALSE(face_has_table(dejavu->harfbuzz_face(), text_order_tag("CBDT")));
    EXPECT_TRUE(face_has_table(emoji->harfbuzz_face(), text_order_tag("CBDT")));
    EXPECT_TRUE(face_has_table(emoji->harfbuzz_face(), text_order_tag("CBLC")));
    EXPECT_FALSE(face_has_table(emoji->harfbuzz_face(), text_order_tag("sbix")));
}

namespace {

// Builds a typeface around the given name records. "(none)" stands for a missing name, which keeps
// it apart from an empty one.
std::string english(std::vector<Sfnt::NameRecord> const& records, uint16_t name_id)
{
    auto typeface = Sfnt::typeface({{"name", Sfnt::name(records)}});
    auto name = english_name(typeface->harfbuzz_face(), name_id);
    return name.has_value() ? std::string(name->view().characters_without_null_termination(), name->view().length()) : "(none)";
}

}

TEST(EnglishName, PrefersEnglishElseTheFirstListed)
{
    constexpr uint16_t german = 0x0407;
    constexpr uint16_t us_english = 0x0409;
    constexpr uint16_t french = 0x040C;
    // English wins although it is listed second.
    EXPECT_EQ(english({{3, 1, german, 1, u"Schrift"}, {3, 1, us_english, 1, u"Type"}}, 1), "Type");
    // Without an English record the first one in the table's order is taken.
    EXPECT_EQ(english({{3, 1, german, 1, u"Schrift"}, {3, 1, french, 1, u"Police"}}, 1), "Schrift");
    // The only record has name ID 2, and it must not answer a question for ID 1.
    EXPECT_EQ(english({{3, 1, us_english, 2, u"Regular"}}, 1), "(none)");
}
