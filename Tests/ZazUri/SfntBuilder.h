#pragma once

// Small OpenType files made in the test, for the table layouts that no
// installed font has.

#include "FontFiles.h"
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Sfnt {

using Bytes = std::vector<uint8_t>;

// Appends big-endian fields.
class Writer {
public:
    Writer& u8(uint32_t value)
    {
        m_bytes.push_back(static_cast<uint8_t>(value));
        return *this;
    }
    Writer& u16(uint32_t value) { return u8(value >> 8).u8(value); }
    Writer& i16(int32_t value) { return u16(static_cast<uint16_t>(value)); }
    Writer& u32(uint32_t value) { return u16(value >> 16).u16(value); }
    Writer& tag(std::string const& letters)
    {
        for (char letter : letters)
            u8(static_cast<uint8_t>(letter));
        return *this;
    }
    Writer& bytes(Bytes const& more)
    {
        m_bytes.insert(m_bytes.end(), more.begin(), more.end());
        return *this;
    }
    Writer& zeros(size_t count)
    {
        m_bytes.resize(m_bytes.size() + count);
        return *this;
    }
    // Overwrites a u16 already written.
    Writer& put_u16(size_t offset, uint32_t value)
    {
        m_bytes[offset] = static_cast<uint8_t>(value >> 8);
        m_bytes[offset + 1] = static_cast<uint8_t>(value);
        return *this;
    }

    size_t size() const { return m_bytes.size(); }
    Bytes take() { return std::move(m_bytes); }

private:
    Bytes m_bytes;
};

struct TableRecord {
    std::string tag;
    uint32_t offset;
    uint32_t length;
};

// An offset table with the records as given, for directory tests.
inline Writer offset_table(std::vector<TableRecord> const& records)
{
    Writer writer;
    writer.u32(0x00010000).u16(static_cast<uint32_t>(records.size())).u16(0).u16(0).u16(0);
    for (auto const& record : records)
        writer.tag(record.tag).u32(0).u32(record.offset).u32(record.length);
    return writer;
}

// A font file of the given tables, in tag order, each 4-byte aligned.
inline Bytes font(std::map<std::string, Bytes> const& tables)
{
    size_t offset = 12 + 16 * tables.size();
    std::vector<TableRecord> records;
    for (auto const& [tag, bytes] : tables) {
        records.push_back({tag, static_cast<uint32_t>(offset), static_cast<uint32_t>(bytes.size())});
        offset += (bytes.size() + 3) & ~size_t{3};
    }
    auto writer = offset_table(records);
    for (auto const& [tag, bytes] : tables)
        writer.bytes(bytes).zeros(((bytes.size() + 3) & ~size_t{3}) - bytes.size());
    return writer.take();
}

// A collection of whole font files, each placed after the header.
inline Bytes collection(std::vector<Bytes> const& fonts)
{
    Writer writer;
    writer.tag("ttcf").u32(0x00010000).u32(static_cast<uint32_t>(fonts.size()));
    size_t offset = 12 + 4 * fonts.size();
    for (auto const& font : fonts) {
        writer.u32(static_cast<uint32_t>(offset));
        offset += font.size();
    }
    Bytes bytes = writer.take();
    // Table offsets in a collection count from the start of the file.
    size_t base = 12 + 4 * fonts.size();
    for (auto const& font : fonts) {
        Bytes moved = font;
        uint16_t const count = static_cast<uint16_t>(font[4] << 8 | font[5]);
        for (size_t record = 12; record < 12 + 16 * size_t{count}; record += 16) {
            uint32_t const table_offset = static_cast<uint32_t>(font[record + 8]) << 24 | font[record + 9] << 16 | font[record + 10] << 8 | font[record + 11];
            uint32_t const shifted = table_offset + static_cast<uint32_t>(base);
            moved[record + 8] = static_cast<uint8_t>(shifted >> 24);
            moved[record + 9] = static_cast<uint8_t>(shifted >> 16);
            moved[record + 10] = static_cast<uint8_t>(shifted >> 8);
            moved[record + 11] = static_cast<uint8_t>(shifted);
        }
        bytes.insert(bytes.end(), moved.begin(), moved.end());
        base += font.size();
    }
    return bytes;
}

inline Bytes head(uint16_t units_per_em, uint16_t mac_style = 0)
{
    Writer writer;
    writer.u32(0x00010000).u32(0x00010000).u32(0).u32(0x5F0F3CF5).u16(0).u16(units_per_em).zeros(16);
    writer.i16(0).i16(-200).i16(1000).i16(800).u16(mac_style).u16(8).i16(2).i16(0).i16(0);
    return writer.take();
}

inline Bytes hhea(int16_t ascender, int16_t descender, int16_t line_gap, uint16_t metric_count = 1)
{
    Writer writer;
    writer.u32(0x00010000).i16(ascender).i16(descender).i16(line_gap).u16(1000).zeros(22).u16(metric_count);
    return writer.take();
}

inline Bytes maxp(uint16_t glyph_count)
{
    return Writer().u32(0x00005000).u16(glyph_count).take();
}

struct Os2 {
    uint16_t weight{400};
    uint16_t width{5};
    uint16_t selection{0};
    int16_t typo_ascender{0};
    int16_t typo_descender{0};
    int16_t typo_line_gap{0};
    uint16_t win_ascent{0};
    uint16_t win_descent{0};
    // Cut to this many bytes; 78 is version 0's full length.
    size_t length{78};
};

inline Bytes os2(Os2 const& fields)
{
    Writer writer;
    writer.u16(0).i16(500).u16(fields.weight).u16(fields.width).zeros(54).u16(fields.selection).u16(0x20).u16(0x7E);
    writer.i16(fields.typo_ascender).i16(fields.typo_descender).i16(fields.typo_line_gap).u16(fields.win_ascent).u16(fields.win_descent);
    Bytes bytes = writer.take();
    bytes.resize(fields.length);
    return bytes;
}

// A format 12 cmap (platform 3, encoding 10) mapping each code point to the
// glyph beside it; extra encoding records may be listed before it.
inline Bytes cmap(std::vector<std::pair<uint32_t, uint16_t>> const& mapping, std::vector<std::pair<uint16_t, uint16_t>> const& extra_encodings = {})
{
    Writer writer;
    uint16_t const record_count = static_cast<uint16_t>(extra_encodings.size() + 1);
    uint32_t const subtable = 4 + 8 * record_count;
    writer.u16(0).u16(record_count);
    for (auto const& [platform, encoding] : extra_encodings)
        writer.u16(platform).u16(encoding).u32(subtable);
    writer.u16(3).u16(10).u32(subtable);
    writer.u16(12).u16(0).u32(16 + 12 * static_cast<uint32_t>(mapping.size())).u32(0).u32(static_cast<uint32_t>(mapping.size()));
    for (auto const& [code_point, glyph] : mapping)
        writer.u32(code_point).u32(code_point).u32(glyph);
    return writer.take();
}

struct NameRecord {
    uint16_t platform;
    uint16_t encoding;
    uint16_t language;
    uint16_t name_id;
    std::u16string text;
};

inline Bytes name(std::vector<NameRecord> const& records)
{
    Writer strings;
    Writer writer;
    writer.u16(0).u16(static_cast<uint32_t>(records.size())).u16(static_cast<uint32_t>(6 + 12 * records.size()));
    for (auto const& record : records) {
        size_t const offset = strings.size();
        for (char16_t unit : record.text)
            strings.u16(unit);
        writer.u16(record.platform).u16(record.encoding).u16(record.language).u16(record.name_id);
        writer.u16(static_cast<uint32_t>(2 * record.text.size())).u16(static_cast<uint32_t>(offset));
    }
    return writer.bytes(strings.take()).take();
}

// The tables harfbuzz needs to treat the file as a font: head, hhea, maxp
// and horizontal metrics where every glyph advances 0.6 em.
inline std::map<std::string, Bytes> minimal_tables(uint16_t units_per_em, uint16_t glyph_count)
{
    Writer hmtx;
    for (uint16_t glyph = 0; glyph < glyph_count; ++glyph)
        hmtx.u16(units_per_em * 3 / 5).i16(0);
    return {
        {"head", head(units_per_em)},
        {"hhea", hhea(800, -200, 0, glyph_count)},
        {"maxp", maxp(glyph_count)},
        {"hmtx", hmtx.take()},
    };
}

// A typeface over the minimal tables of four glyphs and the given ones.
inline NonnullRefPtr<FontFiles::TestTypeface> typeface(std::map<std::string, Bytes> tables, uint16_t units_per_em = 1000, FontFiles::TypefaceOptions options = {})
{
    tables.merge(minimal_tables(units_per_em, 4));
    return FontFiles::TestTypeface::create(std::make_shared<Bytes const>(font(tables)), options);
}

// One point of a TrueType contour; off-curve points are quadratic controls.
struct OutlinePoint {
    int16_t x;
    int16_t y;
    bool on_curve{true};
};

using Contour = std::vector<OutlinePoint>;
// A glyph without contours has no outline, as a space has none.
using GlyphOutline = std::vector<Contour>;

// The glyf and loca tables (short offsets, as head() declares them) of
// simple glyphs, coordinates written in full as 16-bit deltas.
inline std::map<std::string, Bytes> glyf_tables(std::vector<GlyphOutline> const& glyphs)
{
    Writer glyf;
    Writer loca;
    for (auto const& contours : glyphs) {
        loca.u16(static_cast<uint32_t>(glyf.size() / 2));
        if (contours.empty())
            continue;
        int16_t x_min = INT16_MAX, y_min = INT16_MAX, x_max = INT16_MIN, y_max = INT16_MIN;
        for (auto const& contour : contours) {
            for (auto const& point : contour) {
                x_min = std::min(x_min, point.x), x_max = std::max(x_max, point.x);
                y_min = std::min(y_min, point.y), y_max = std::max(y_max, point.y);
            }
        }
        glyf.i16(static_cast<int16_t>(contours.size())).i16(x_min).i16(y_min).i16(x_max).i16(y_max);
        size_t end = 0;
        for (auto const& contour : contours) {
            end += contour.size();
            glyf.u16(static_cast<uint32_t>(end - 1));
        }
        glyf.u16(0);
        for (auto const& contour : contours) {
            for (auto const& point : contour)
                glyf.u8(point.on_curve ? 1 : 0);
        }
        for (bool const is_x : {true, false}) {
            int32_t previous = 0;
            for (auto const& contour : contours) {
                for (auto const& point : contour) {
                    int32_t const value = is_x ? point.x : point.y;
                    glyf.i16(value - previous);
                    previous = value;
                }
            }
        }
        if (glyf.size() % 2)
            glyf.u8(0);
    }
    loca.u16(static_cast<uint32_t>(glyf.size() / 2));
    return {{"glyf", glyf.take()}, {"loca", loca.take()}};
}

}
