/*
 * Checks the font catalog's binary blob from both ends. Faces are turned into entries, added to
 * the library's builder and serialised, and the bytes must equal those that blob_of lays out by
 * hand; opening either kind of blob gives a catalog whose lookups are compared with the faces.
 * Hand-made blobs are also damaged one rule at a time to show what opening refuses. An open
 * catalog points into its bytes, so the byte vector has to outlive it and the entries read from
 * it.
 */
#include <ZazUri/FFI/FontCatalog.h>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

namespace {

// Not 0, which both the builder and open refuse.
constexpr std::uint64_t key = 0x5EED'CA7A'1061'0001;

// The defaults are valid, so a name and an id other than 0 are enough for an entry that is
// accepted.
struct Face {
    std::string name;
    std::uint64_t id;
    std::uint32_t value{0};
    std::uint16_t weight{400};
    std::uint16_t width{5};
    std::uint8_t slope{0};
    std::uint8_t flag{0};
};

// The entry borrows the name's bytes from face and must not be used after it. A temporary face
// passed in a call lives until that call's full expression ends.
FontCatalogEntry entry_of(Face const& face)
{
    return {reinterpret_cast<std::uint8_t const*>(face.name.data()), face.name.size(), face.id, face.value, face.weight, face.width, face.slope,
        face.flag};
}

// The blob written field by field from the format's description, beside
// the library's builder.
struct Blob {
    std::vector<std::uint8_t> bytes;

    // Writes the value low byte first: 48 as a 32-bit field at offset 12 is stored as 30 00 00 00.
    // The explicit type sets the field's width, and at() throws if a write would leave the blob.
    template<typename Integer>
    void put(std::size_t offset, Integer value)
    {
        for (std::size_t i = 0; i < sizeof(Integer); ++i)
            bytes.at(offset + i) = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    }

    // The header takes 48 bytes and each record 32, so field 24 of record 1 is at 48 + 32 + 24 =
    // 104.
    static std::size_t entry(std::size_t index, std::size_t field) { return 48 + 32 * index + field; }
};

Blob blob_of(std::uint64_t blob_key, std::vector<Face> const& faces)
{
    std::size_t total = 48 + 32 * faces.size();
    for (auto const& face : faces)
        total += face.name.size();
    // The vector starts zeroed, which leaves bytes 30 and 31 of each record at 0 as open requires.
    Blob blob{std::vector<std::uint8_t>(total)};
    // Seven letters and the literal's closing zero make the eight bytes.
    std::memcpy(blob.bytes.data(), "TWFONTS", 8);
    // From here on: version, header size, total size, key, entry count and the offset of the entry
    // table, which directly follows the header.
    blob.put<std::uint32_t>(8, 1);
    blob.put<std::uint32_t>(12, 48);
    blob.put<std::uint64_t>(16, total);
    blob.put<std::uint64_t>(24, blob_key);
    blob.put<std::uint64_t>(32, faces.size());
    blob.put<std::uint64_t>(40, 48);
    // Names follow the table end to end with no terminators. The three sample faces have their
    // names at 144, 155 and 166, and the blob ends at 171.
    std::size_t name_offset = 48 + 32 * faces.size();
    for (std::size_t i = 0; i < faces.size(); ++i) {
        auto const& face = faces[i];
        blob.put<std::uint64_t>(Blob::entry(i, 0), face.id);
        blob.put<std::uint64_t>(Blob::entry(i, 8), name_offset);
        blob.put<std::uint32_t>(Blob::entry(i, 16), face.name.size());
        blob.put<std::uint32_t>(Blob::entry(i, 20), face.value);
        blob.put<std::uint16_t>(Blob::entry(i, 24), face.weight);
        blob.put<std::uint16_t>(Blob::entry(i, 26), face.width);
        blob.put<std::uint8_t>(Blob::entry(i, 28), face.slope);
        blob.put<std::uint8_t>(Blob::entry(i, 29), face.flag);
        std::memcpy(blob.bytes.data() + name_offset, face.name.data(), face.name.size());
        name_offset += face.name.size();
    }
    return blob;
}

using BuilderPointer = std::unique_ptr<GfxFontCatalogBuilder, decltype(&gfx_font_catalog_builder_destroy)>;
using CatalogPointer = std::unique_ptr<GfxFontCatalog, decltype(&gfx_font_catalog_close)>;

BuilderPointer make_builder(std::uint64_t builder_key = key)
{
    return {gfx_font_catalog_builder_create(builder_key), gfx_font_catalog_builder_destroy};
}

// Null stands for a refused blob. The catalog keeps pointing into bytes, so the vector must stay
// alive and unchanged while the catalog is used.
CatalogPointer open(std::vector<std::uint8_t> const& bytes, std::uint64_t expected_key = key)
{
    return {gfx_font_catalog_open(bytes.data(), bytes.size(), expected_key), gfx_font_catalog_close};
}

std::vector<std::uint8_t> serialize(GfxFontCatalogBuilder const* builder)
{
    // A null output asks only for the size; the second call fills a buffer of that size and
    // returns the same number.
    std::vector<std::uint8_t> bytes(gfx_font_catalog_builder_serialize(builder, nullptr, 0));
    EXPECT_EQ(gfx_font_catalog_builder_serialize(builder, bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

std::size_t count_by_name(GfxFontCatalog const* catalog, std::string_view name)
{
    return gfx_font_catalog_count_by_name(catalog, reinterpret_cast<std::uint8_t const*>(name.data()), name.size());
}

std::string name_of(FontCatalogEntry const& entry)
{
    return {reinterpret_cast<char const*>(entry.name), entry.name_length};
}

std::vector<Face> const sample_faces{
    {"DejaVu Sans", 11, 7, 400, 5, 0, 0},
    {"DejaVu Sans", 12, 8, 700, 5, 1, 1},
    {"Inter", 20, 9, 300, 3, 2, 0},
};

}

TEST(FontCatalog, TheBuilderWritesTheDocumentedBlob)
{
    auto builder = make_builder();
    for (auto const& face : sample_faces)
        ASSERT_TRUE(gfx_font_catalog_builder_add(builder.get(), entry_of(face)));
    EXPECT_EQ(serialize(builder.get()), blob_of(key, sample_faces).bytes);
}

TEST(FontCatalog, SerialisingIntoShortOutputWritesNothing)
{
    auto builder = make_builder();
    for (auto const& face : sample_faces)
        ASSERT_TRUE(gfx_font_catalog_builder_add(builder.get(), entry_of(face)));
    std::size_t const size = gfx_font_catalog_builder_serialize(builder.get(), nullptr, 0);
    EXPECT_EQ(size, 48u + 3 * 32 + 11 + 11 + 5);
    // The fill byte shows partial writes: with one byte too few, the call must return 0 and leave
    // all 171 bytes as they were.
    std::vector<std::uint8_t> output(size, 0xEE);
    EXPECT_EQ(gfx_font_catalog_builder_serialize(builder.get(), output.data(), size - 1), 0u);
    EXPECT_EQ(output, std::vector<std::uint8_t>(size, 0xEE));
    EXPECT_EQ(gfx_font_catalog_builder_serialize(nullptr, output.data(), size), 0u);
    // Serialising does not change the builder.
    EXPECT_EQ(serialize(builder.get()), serialize(builder.get()));
}

TEST(FontCatalog, TheBuilderRefusesBadEntries)
{
    EXPECT_EQ(gfx_font_catalog_builder_create(0), nullptr);
    EXPECT_FALSE(gfx_font_catalog_builder_add(nullptr, entry_of(sample_faces[0])));

    struct Case {
        char const* name;
        std::function<void(FontCatalogEntry&)> breaks;
    };
    // Weight 1 to 1000, width 1 to 9, slope 0 to 2 and flag 0 or 1 are allowed, and the cases take
    // values just outside. Id 11 is taken because sample_faces[0] is already in the builder.
    Case const cases[] = {
        {"null name", [](FontCatalogEntry& e) { e.name = nullptr; }},
        {"empty name", [](FontCatalogEntry& e) { e.name_length = 0; }},
        {"name not UTF-8", [](FontCatalogEntry& e) { e.name = reinterpret_cast<std::uint8_t const*>("Bad\xFF"), e.name_length = 4; }},
        {"id 0", [](FontCatalogEntry& e) { e.id = 0; }},
        {"id taken", [](FontCatalogEntry& e) { e.id = 11; }},
        {"weight 0", [](FontCatalogEntry& e) { e.weight = 0; }},
        {"weight 1001", [](FontCatalogEntry& e) { e.weight = 1001; }},
        {"width 0", [](FontCatalogEntry& e) { e.width = 0; }},
        {"width 10", [](FontCatalogEntry& e) { e.width = 10; }},
        {"slope 3", [](FontCatalogEntry& e) { e.slope = 3; }},
        {"flag 2", [](FontCatalogEntry& e) { e.flag = 2; }},
    };
    for (auto const& c : cases) {
        auto builder = make_builder();
        ASSERT_TRUE(gfx_font_catalog_builder_add(builder.get(), entry_of(sample_faces[0])));
        // A refused add must leave no trace, not even part of a name; comparing the serialised
        // bytes shows it.
        auto const before = serialize(builder.get());
        auto entry = entry_of(sample_faces[2]);
        c.breaks(entry);
        EXPECT_FALSE(gfx_font_catalog_builder_add(builder.get(), entry)) << c.name;
        EXPECT_EQ(serialize(builder.get()), before) << c.name;
    }
}

TEST(FontCatalog, OpenRefusesEveryBrokenRule)
{
    auto const valid = blob_of(key, sample_faces);
    ASSERT_NE(open(valid.bytes), nullptr);

    struct Case {
        char const* name;
        std::function<void(Blob&)> breaks;
        // The key 0 case also expects 0, so the keys agree and only the rule against 0 can refuse
        // it. The another key case leaves the blob whole and changes just this.
        std::uint64_t expected_key{key};
    };
    // The limits come from the 171-byte sample blob. Four entries would end the table at 48 + 128
    // = 176. 2^59 - 1 entries take 2^64 - 32 bytes, and adding 48 wraps round to 16; 2^59 entries
    // wrap to 0 bytes, so the count has to be checked without overflowing. The first name may
    // start at 144, hence 143 is refused; 167 + 5 is 172, one past the end; 2^64 - 3 plus 11 wraps
    // to 8. A last byte of C3 begins a UTF-8 sequence that never ends.
    Case const cases[] = {
        {"47 bytes", [](Blob& b) { b.bytes.resize(47); }},
        {"wrong magic", [](Blob& b) { b.bytes[6] = 'Z'; }},
        {"magic without its zero byte", [](Blob& b) { b.bytes[7] = 1; }},
        {"version 2", [](Blob& b) { b.put<std::uint32_t>(8, 2); }},
        {"header size 40", [](Blob& b) { b.put<std::uint32_t>(12, 40); }},
        {"total size one short of the length", [](Blob& b) { b.put<std::uint64_t>(16, b.bytes.size() - 1); }},
        {"total size past the length", [](Blob& b) { b.put<std::uint64_t>(16, b.bytes.size() + 1); }},
        {"key 0", [](Blob& b) { b.put<std::uint64_t>(24, 0); }, 0},
        {"another key", [](Blob&) {}, key + 1},
        {"table offset 56", [](Blob& b) { b.put<std::uint64_t>(40, 56); }},
        {"table past the end", [](Blob& b) { b.put<std::uint64_t>(32, 4); }},
        {"count 2^59 - 1", [](Blob& b) { b.put<std::uint64_t>(32, (std::uint64_t{1} << 59) - 1); }},
        {"count 2^59", [](Blob& b) { b.put<std::uint64_t>(32, std::uint64_t{1} << 59); }},
        {"id 0", [](Blob& b) { b.put<std::uint64_t>(Blob::entry(1, 0), 0); }},
        {"repeated id", [](Blob& b) { b.put<std::uint64_t>(Blob::entry(2, 0), 11); }},
        {"name offset into the entry table", [](Blob& b) { b.put<std::uint64_t>(Blob::entry(0, 8), 48 + 3 * 32 - 1); }},
        {"name past the end", [](Blob& b) { b.put<std::uint64_t>(Blob::entry(2, 8), b.bytes.size() - 4); }},
        {"name offset + length overflowing", [](Blob& b) { b.put<std::uint64_t>(Blob::entry(1, 8), ~std::uint64_t{0} - 2); }},
        {"empty name", [](Blob& b) { b.put<std::uint32_t>(Blob::entry(2, 16), 0); }},
        {"name not UTF-8", [](Blob& b) { b.bytes[b.bytes.size() - 1] = 0xC3; }},
        {"weight 0", [](Blob& b) { b.put<std::uint16_t>(Blob::entry(1, 24), 0); }},
        {"weight 1001", [](Blob& b) { b.put<std::uint16_t>(Blob::entry(1, 24), 1001); }},
        {"width 0", [](Blob& b) { b.put<std::uint16_t>(Blob::entry(1, 26), 0); }},
        {"width 10", [](Blob& b) { b.put<std::uint16_t>(Blob::entry(1, 26), 10); }},
        {"slope 3", [](Blob& b) { b.put<std::uint8_t>(Blob::entry(1, 28), 3); }},
        {"flag 2", [](Blob& b) { b.put<std::uint8_t>(Blob::entry(1, 29), 2); }},
        {"first reserved byte", [](Blob& b) { b.put<std::uint8_t>(Blob::entry(2, 30), 1); }},
        {"second reserved byte", [](Blob& b) { b.put<std::uint8_t>(Blob::entry(2, 31), 0x80); }},
    };
    for (auto const& c : cases) {
        auto blob = valid;
        c.breaks(blob);
        EXPECT_EQ(open(blob.bytes, c.expected_key), nullptr) << c.name;
    }
    EXPECT_EQ(gfx_font_catalog_open(nullptr, 0, key), nullptr);
    EXPECT_EQ(gfx_font_catalog_open(nullptr, 48, key), nullptr);
}

// Names only have to lie in the name area: they may share bytes or leave
// gaps.
TEST(FontCatalog, OpenAcceptsNamesThatShareBytes)
{
    auto blob = blob_of(key, {{"Sans", 1}, {"Sans Mono", 2}});
    // One byte that belongs to no name; the total size must then be written again, since it has to
    // equal the length.
    blob.bytes.push_back('!');
    blob.put<std::uint64_t>(16, blob.bytes.size());
    // Both names now read the four bytes "Sans" at 112, and the bytes from 116 on belong to
    // neither.
    blob.put<std::uint64_t>(Blob::entry(1, 8), 48 + 2 * 32);
    blob.put<std::uint32_t>(Blob::entry(1, 16), 4);
    auto const catalog = open(blob.bytes);
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(count_by_name(catalog.get(), "SANS"), 2u);
}

TEST(FontCatalog, TheEmptyCatalogOpens)
{
    auto const builder = make_builder();
    auto const bytes = serialize(builder.get());
    // Without faces there is just the header, whose table offset of 48 is also the end of the
    // blob; that is still within bounds.
    EXPECT_EQ(bytes, blob_of(key, {}).bytes);
    ASSERT_EQ(bytes.size(), 48u);
    auto const catalog = open(bytes);
    ASSERT_NE(catalog, nullptr);
    FontCatalogEntry entry{};
    EXPECT_EQ(gfx_font_catalog_entry_count(catalog.get()), 0u);
    EXPECT_EQ(gfx_font_catalog_key(catalog.get()), key);
    EXPECT_FALSE(gfx_font_catalog_entry_at(catalog.get(), 0, &entry));
    EXPECT_FALSE(gfx_font_catalog_find_by_id(catalog.get(), 11, &entry));
    EXPECT_EQ(count_by_name(catalog.get(), "Inter"), 0u);
}

TEST(FontCatalog, EntriesPointIntoTheBlob)
{
    auto const bytes = blob_of(key, sample_faces).bytes;
    auto const catalog = open(bytes);
    ASSERT_NE(catalog, nullptr);
    ASSERT_EQ(gfx_font_catalog_entry_count(catalog.get()), 3u);
    for (std::size_t i = 0; i < sample_faces.size(); ++i) {
        FontCatalogEntry entry{};
        ASSERT_TRUE(gfx_font_catalog_entry_at(catalog.get(), i, &entry));
        // Names start after the three records, at 144 or later; the check on the next line allows
        // the last one to end exactly with the blob.
        EXPECT_GE(entry.name, bytes.data() + 48 + 3 * 32);
        EXPECT_LE(entry.name + entry.name_length, bytes.data() + bytes.size());
        EXPECT_EQ(name_of(entry), sample_faces[i].name);
        EXPECT_EQ(entry.id, sample_faces[i].id);
        EXPECT_EQ(entry.value, sample_faces[i].value);
        EXPECT_EQ(entry.weight, sample_faces[i].weight);
        EXPECT_EQ(entry.width, sample_faces[i].width);
        EXPECT_EQ(entry.slope, sample_faces[i].slope);
        EXPECT_EQ(entry.flag, sample_faces[i].flag);
        FontCatalogEntry by_id{};
        ASSERT_TRUE(gfx_font_catalog_find_by_id(catalog.get(), entry.id, &by_id));
        // Compares the pointers, not the text: both lookups must give the same place in the blob.
        EXPECT_EQ(by_id.name, entry.name);
    }
    FontCatalogEntry entry{};
    // Index 3 is one past the last entry, and 13 is an id no sample has. With a null catalog the
    // calls answer false or 0 instead of stopping.
    EXPECT_FALSE(gfx_font_catalog_entry_at(catalog.get(), 3, &entry));
    EXPECT_FALSE(gfx_font_catalog_entry_at(catalog.get(), 0, nullptr));
    EXPECT_FALSE(gfx_font_catalog_find_by_id(catalog.get(), 13, &entry));
    EXPECT_FALSE(gfx_font_catalog_entry_at(nullptr, 0, &entry));
    EXPECT_EQ(gfx_font_catalog_entry_count(nullptr), 0u);
    EXPECT_EQ(gfx_font_catalog_key(nullptr), 0u);
    EXPECT_EQ(gfx_font_catalog_count_by_name(catalog.get(), nullptr, 0), 0u);
    EXPECT_EQ(count_by_name(catalog.get(), ""), 0u);
    gfx_font_catalog_close(nullptr);
    gfx_font_catalog_builder_destroy(nullptr);
}

TEST(FontCatalog, NamesMatchWithAsciiCaseFolded)
{
    auto builder = make_builder();
    // The face is gone once this statement ends and serialising comes later, so the test needs the
    // builder to keep its own copy of the name.
    ASSERT_TRUE(gfx_font_catalog_builder_add(builder.get(), entry_of({"Noto Serif", 1, 0, 400, 5, 0, 0})));
    ASSERT_TRUE(gfx_font_catalog_builder_add(builder.get(), entry_of({"noto SERIF", 2, 0, 700, 5, 0, 0})));
    ASSERT_TRUE(gfx_font_catalog_builder_add(builder.get(), entry_of({"Noto Sans", 3, 0, 700, 5, 0, 0})));
    auto const bytes = serialize(builder.get());
    auto const catalog = open(bytes);
    ASSERT_NE(catalog, nullptr);
    std::string_view const capitals = "NOTO SERIF";
    auto const* name = reinterpret_cast<std::uint8_t const*>(capitals.data());
    EXPECT_EQ(count_by_name(catalog.get(), capitals), 2u);
    FontCatalogEntry entry{};
    // The number after the length picks among the matches, in the order they were added: 0 gives
    // weight 400, 1 gives 700, and 2 is past the end.
    ASSERT_TRUE(gfx_font_catalog_find_by_name(catalog.get(), name, capitals.size(), 0, &entry));
    EXPECT_EQ(entry.weight, 400);
    ASSERT_TRUE(gfx_font_catalog_find_by_name(catalog.get(), name, capitals.size(), 1, &entry));
    EXPECT_EQ(entry.weight, 700);
    EXPECT_FALSE(gfx_font_catalog_find_by_name(catalog.get(), name, capitals.size(), 2, &entry));

    std::string_view const small = "noto serif";
    auto const* small_name = reinterpret_cast<std::uint8_t const*>(small.data());
    ASSERT_TRUE(gfx_font_catalog_find_by_style(catalog.get(), small_name, small.size(), 700, 5, 0, &entry));
    EXPECT_EQ(entry.id, 2u);
    // Style lookup is exact: slope, width and weight are each changed alone, and no near match is
    // given instead.
    EXPECT_FALSE(gfx_font_catalog_find_by_style(catalog.get(), small_name, small.size(), 700, 5, 1, &entry));
    EXPECT_FALSE(gfx_font_catalog_find_by_style(catalog.get(), small_name, small.size(), 700, 4, 0, &entry));
    EXPECT_FALSE(gfx_font_catalog_find_by_style(catalog.get(), small_name, small.size(), 500, 5, 0, &entry));
    EXPECT_FALSE(gfx_font_catalog_find_by_style(catalog.get(), nullptr, 0, 700, 5, 0, &entry));
    EXPECT_EQ(count_by_name(catalog.get(), "Noto Seri"), 0u);
}

// Folding touches A to Z alone: "Ä" (C3 84) and "ä" (C3 A4) stay apart.
TEST(FontCatalog, AccentedNamesMatchOnlyTheirOwnBytes)
{
    auto const bytes = blob_of(key, {{"\xC3\x84rial", 1}, {"\xC3\xA4rial", 2}}).bytes;
    auto const catalog = open(bytes);
    ASSERT_NE(catalog, nullptr);
    // RIAL folds to rial while the two bytes of the accented letter are compared as they are.
    EXPECT_EQ(count_by_name(catalog.get(), "\xC3\x84RIAL"), 1u);
    EXPECT_EQ(count_by_name(catalog.get(), "\xC3\xA4rial"), 1u);
    EXPECT_EQ(count_by_name(catalog.get(), "\xC3\xA4RIAL"), 1u);
    EXPECT_EQ(count_by_name(catalog.get(), "Arial"), 0u);
}

namespace {

// Works on bytes, and compares sizes first so that std::equal cannot read past the end of b.
bool same_name_ignoring_ascii_case(std::string_view a, std::string_view b)
{
    auto const fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return fold(x) == fold(y); });
}

}

// Random catalogs with few distinct names, so that names repeat in any
// mix of cases: the blob is the documented one, and every lookup agrees
// with a plain search of the faces.
TEST(FontCatalog, RandomCatalogsAgreeWithAPlainSearch)
{
    std::mt19937_64 random(14104);
    // Each accented letter is one two-byte piece, so joined names stay valid UTF-8. The accented
    // pair differs only in case, yet must not match.
    std::string_view const pieces[] = {"A", "a", "B", "b", " ", "\xC3\xA9", "\xC3\x89"};
    for (int round = 0; round < 20; ++round) {
        // The lowest bit keeps the key from being 0.
        std::uint64_t const catalog_key = random() | 1;
        auto builder = make_builder(catalog_key);
        std::vector<Face> faces;
        std::size_t const count = random() % 40;
        for (std::size_t i = 0; i < count; ++i) {
            // Ids come from 1 to 64 so that repeats turn up, while the remaining fields stay
            // within their ranges. A repeated id is thus the only reason for a refusal.
            Face face{"", (random() % 64) + 1, static_cast<std::uint32_t>(random()), static_cast<std::uint16_t>(1 + random() % 1000),
                static_cast<std::uint16_t>(1 + random() % 9), static_cast<std::uint8_t>(random() % 3), static_cast<std::uint8_t>(random() % 2)};
            for (std::size_t piece = 1 + random() % 3; piece > 0; --piece)
                face.name += pieces[random() % std::size(pieces)];
            bool const id_taken = std::any_of(faces.begin(), faces.end(), [&](Face const& other) { return other.id == face.id; });
            EXPECT_EQ(gfx_font_catalog_builder_add(builder.get(), entry_of(face)), !id_taken);
            if (!id_taken)
                faces.push_back(face);
        }
        auto const bytes = serialize(builder.get());
        ASSERT_EQ(bytes, blob_of(catalog_key, faces).bytes);
        auto const catalog = open(bytes, catalog_key);
        ASSERT_NE(catalog, nullptr);
        ASSERT_EQ(gfx_font_catalog_entry_count(catalog.get()), faces.size());
        for (auto const& face : faces) {
            FontCatalogEntry entry{};
            ASSERT_TRUE(gfx_font_catalog_find_by_id(catalog.get(), face.id, &entry));
            EXPECT_EQ(name_of(entry), face.name);
            // Ids of matching faces in the order added; the lookup by name must give the same
            // order.
            std::vector<std::uint64_t> named;
            for (auto const& other : faces) {
                if (same_name_ignoring_ascii_case(other.name, face.name))
                    named.push_back(other.id);
            }
            auto const* name = reinterpret_cast<std::uint8_t const*>(face.name.data());
            EXPECT_EQ(gfx_font_catalog_count_by_name(catalog.get(), name, face.name.size()), named.size());
            for (std::size_t n = 0; n < named.size(); ++n) {
                ASSERT_TRUE(gfx_font_catalog_find_by_name(catalog.get(), name, face.name.size(), n, &entry));
                EXPECT_EQ(entry.id, named[n]);
            }
            // Another face may have the same name and style and be found first, so the name and
            // style are compared, not the id.
            ASSERT_TRUE(gfx_font_catalog_find_by_style(catalog.get(), name, face.name.size(), face.weight, face.width, face.slope, &entry));
            EXPECT_TRUE(same_name_ignoring_ascii_case(name_of(entry), face.name));
            EXPECT_EQ(std::tuple(entry.weight, entry.width, entry.slope), std::tuple(face.weight, face.width, face.slope));
        }
    }
}

// Ids that are all multiples of the bucket count an unseeded standard hash
// map ends with land in one bucket of it: adding 200,000 of them, or opening
// a blob of them, took seconds that way, growing four times per doubling.
// Linear work takes tens of milliseconds; half a second is a generous bound.
TEST(FontCatalog, IdsChosenToCollideStillAddAndOpenInLinearTime)
{
    constexpr std::size_t count = 200'000;
    std::unordered_map<std::uint64_t, std::size_t> plain;
    for (std::size_t i = 0; i < count; ++i)
        plain.emplace(i + 1, i);
    std::uint64_t const stride = plain.bucket_count();
    std::vector<Face> faces;
    faces.reserve(count);
    // The ids are stride, 2 * stride, 3 * stride and so on: distinct, never 0, and each leaves
    // remainder 0 when divided by stride.
    for (std::size_t i = 0; i < count; ++i)
        faces.push_back({"F" + std::to_string(i), (i + 1) * stride});

    using Clock = std::chrono::steady_clock;
    constexpr auto ceiling = std::chrono::milliseconds(500);
    auto builder = make_builder();
    auto const adding = Clock::now();
    for (auto const& face : faces)
        ASSERT_TRUE(gfx_font_catalog_builder_add(builder.get(), entry_of(face)));
    EXPECT_LT(Clock::now() - adding, ceiling);
    auto const bytes = serialize(builder.get());

    auto const opening = Clock::now();
    auto const catalog = open(bytes);
    // Opening checks the whole blob, repeated ids included, and the time is taken before the
    // result is looked at.
    EXPECT_LT(Clock::now() - opening, ceiling);
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(gfx_font_catalog_entry_count(catalog.get()), count);
    for (std::size_t i : {std::size_t{0}, count / 2, count - 1}) {
        FontCatalogEntry entry{};
        ASSERT_TRUE(gfx_font_catalog_find_by_id(catalog.get(), faces[i].id, &entry));
        EXPECT_EQ(name_of(entry), faces[i].name);
        EXPECT_EQ(count_by_name(catalog.get(), faces[i].name), 1u);
    }
    // The name is new, so only the taken id can cause the refusal.
    EXPECT_FALSE(gfx_font_catalog_builder_add(builder.get(), entry_of({"again", faces[count / 2].id})));
}
