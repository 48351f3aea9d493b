/*
 * Finds OpenType tables in a face's bytes and reads big-endian fields from them. When the face has
 * a file behind it, FontTable and face_has_table both search the file's table directory; otherwise
 * they ask harfbuzz for its tables. The views in a FontTable point into a blob it holds until
 * destruction, so they must not outlive it. english_name stands apart and uses harfbuzz's name
 * functions.
 */
#include <AK/Assertions.h>
#include <AK/Vector.h>
#include <ZazUri/Font/FontSettings.h>
#include <ZazUri/Font/FontTable.h>
#include <hb-ot.h>
#include <hb.h>

namespace Gfx {

namespace {

    u16 read_be_u16(ReadonlyBytes bytes, size_t offset)
    {
        return static_cast<u16>(bytes[offset] << 8 | bytes[offset + 1]);
    }

    u32 read_be_u32(ReadonlyBytes bytes, size_t offset)
    {
        // The casts come before the shifts because a byte promotes to int, where 0x80 << 24 would
        // land in the sign bit.
        return static_cast<u32>(bytes[offset]) << 24 | static_cast<u32>(bytes[offset + 1]) << 16
            | static_cast<u32>(bytes[offset + 2]) << 8 | bytes[offset + 3];
    }

    bool fits(ReadonlyBytes bytes, size_t offset, size_t length)
    {
        // Subtracting after the first test avoids offset + length, which could wrap around and
        // pass.
        return offset <= bytes.size() && bytes.size() - offset >= length;
    }

    ReadonlyBytes blob_bytes(hb_blob_t* blob)
    {
        unsigned length = 0;
        auto const* data = hb_blob_get_data(blob, &length);
        if (!data || length == 0)
            return {};
        return {reinterpret_cast<u8 const*>(data), length};
    }

    u16 face_index_in_file(hb_face_t* face)
    {
        // The upper half of the index selects a named instance, not a font.
        return static_cast<u16>(hb_face_get_index(face) & 0xFFFF);
    }

}

FontTable::FontTable(hb_face_t* face, u32 tag)
    : m_blob(hb_face_reference_blob(face))
{
    auto const file = blob_bytes(m_blob);
    if (!file.is_empty()) {
        if (auto location = find_table_in_font_file(file, face_index_in_file(face), tag); location.has_value()) {
            m_bytes = file.slice(location->offset, location->length);
            m_bytes_to_end = file.slice(location->offset, file.size() - location->offset);
        }
        // This returns even when the table was not found: both views stay empty and harfbuzz is
        // not asked.
        return;
    }
    // A face built table by table has no file behind it.
    hb_blob_destroy(m_blob);
    m_blob = hb_face_reference_table(face, swap_tag_order(tag));
    m_bytes = blob_bytes(m_blob);
    m_bytes_to_end = m_bytes;
}

FontTable::~FontTable()
{
    hb_blob_destroy(m_blob);
}

u8 FontTable::read_u8(size_t offset) const
{
    // Reading past the end is a caller's error and stops the program, so callers test with
    // contains first.
    VERIFY(contains(offset, 1));
    return m_bytes[offset];
}

u16 FontTable::read_u16(size_t offset) const
{
    VERIFY(contains(offset, 2));
    return read_be_u16(m_bytes, offset);
}

u32 FontTable::read_u32(size_t offset) const
{
    VERIFY(contains(offset, 4));
    return read_be_u32(m_bytes, offset);
}

Optional<TableLocation> find_table_in_font_file(ReadonlyBytes file, u16 face_index, u32 tag)
{
    static constexpr size_t offset_table_size = 12;
    static constexpr size_t table_record_size = 16;

    if (file.size() < 4)
        return {};

    size_t offset_table = 0;
    // read_be_u32 puts the first letter in the top byte, so the text-order tag is swapped to
    // match.
    if (read_be_u32(file, 0) == swap_tag_order(text_order_tag("ttcf"))) {
        if (file.size() < 12 || face_index >= read_be_u32(file, 8))
            return {};
        // A collection has its font count at byte 8 and one 4-byte offset per font from byte 12,
        // so font 2 has its entry at byte 20.
        size_t const entry = 12 + 4 * static_cast<size_t>(face_index);
        if (!fits(file, entry, 4))
            return {};
        offset_table = read_be_u32(file, entry);
    } else if (face_index != 0) {
        // A file that is not a collection holds just font 0.
        return {};
    }

    if (!fits(file, offset_table, offset_table_size))
        return {};
    u16 const table_count = read_be_u16(file, offset_table + 4);
    u32 const wanted = swap_tag_order(tag);
    bool const is_metrics_table = tag == text_order_tag("hmtx") || tag == text_order_tag("vmtx");

    for (size_t index = 0; index < table_count; ++index) {
        // Records follow the 12-byte header. With the directory at 0, record 1 starts at 12 + 16 =
        // 28, its offset field at 36 and its length at 40.
        size_t const record = offset_table + offset_table_size + index * table_record_size;
        // A directory cut short ends the search, since later records would lie further out still.
        if (!fits(file, record, table_record_size))
            return {};
        if (read_be_u32(file, record) != wanted)
            continue;
        size_t const offset = read_be_u32(file, record + 8);
        size_t length = read_be_u32(file, record + 12);
        if (offset > file.size())
            continue;
        size_t const available = file.size() - offset;
        if (length > available) {
            // Metrics tables that run past the end are cut to whole records;
            // any other table that does not fit may have a sound twin later.
            if (!is_metrics_table)
                continue;
            // Rounds down to a multiple of 4, the size of a full metrics record: 10 bytes left
            // give 8, and 3 give 0, which is reported as missing below.
            length = available & ~static_cast<size_t>(3);
        }
        if (length == 0)
            return {};
        return TableLocation{offset, length};
    }
    return {};
}

bool face_has_table(hb_face_t* face, u32 tag)
{
    hb_blob_t* blob = hb_face_reference_blob(face);
    auto const file = blob_bytes(blob);
    bool found = false;
    if (!file.is_empty()) {
        found = find_table_in_font_file(file, face_index_in_file(face), tag).has_value();
    } else {
        unsigned count = hb_face_get_table_tags(face, 0, nullptr, nullptr);
        Vector<hb_tag_t> tags;
        tags.resize(count);
        hb_face_get_table_tags(face, 0, &count, tags.data());
        hb_tag_t const wanted = swap_tag_order(tag);
        // The second call writes back how many tags it filled, so the loop stops at that count as
        // well as at the vector's size.
        for (size_t index = 0; index < count && index < tags.size(); ++index)
            found = found || tags[index] == wanted;
    }
    // The blob is released only after the search, because file points into it.
    hb_blob_destroy(blob);
    return found;
}

Optional<String> english_name(hb_face_t* face, u16 name_id)
{
    unsigned entry_count = 0;
    auto const* entries = hb_ot_name_list_names(face, &entry_count);
    hb_language_t const english = hb_language_from_string("en", -1);
    hb_language_t const us_english = hb_language_from_string("en-us", -1);

    Optional<hb_language_t> language;
    for (unsigned index = 0; index < entry_count; ++index) {
        if (entries[index].name_id != name_id)
            continue;
        if (!language.has_value())
            language = entries[index].language;
        // The first entry with the id is only a stopgap; en or en-us replaces it, whichever is
        // listed first. harfbuzz interns languages, so comparing the handles is enough.
        if (entries[index].language == english || entries[index].language == us_english) {
            language = entries[index].language;
            break;
        }
    }
    if (!language.has_value())
        return {};

    // Without a buffer the call just returns the length, not counting the terminator.
    unsigned const length = hb_ot_name_get_utf8(face, name_id, *language, nullptr, nullptr);
    if (length == 0 || length == 0xFFFFFFFF)
        return {};
    Vector<char> buffer;
    // The length comes from the font's data, so a failed allocation gives no name instead of
    // ending the program.
    if (buffer.try_resize(static_cast<size_t>(length) + 1).is_error())
        return {};
    // Going in, size includes room for the terminator; coming back, it counts the bytes written
    // without it. For a 5-byte name, 6 goes in and 5 comes out.
    unsigned size = length + 1;
    hb_ot_name_get_utf8(face, name_id, *language, &size, buffer.data());
    auto name = String::from_utf8(StringView{buffer.data(), min<size_t>(size, length)});
    if (name.is_error())
        return {};
    return name.release_value();
}

}
