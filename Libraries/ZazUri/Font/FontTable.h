#pragma once

#include <AK/Optional.h>
#include <AK/Platform.h>
#include <AK/Span.h>
#include <AK/String.h>
#include <AK/Types.h>

struct hb_blob_t;
struct hb_face_t;

namespace Gfx {

// The bytes of one OpenType table of a face, read by the library itself for
// the few fields it does not ask harfbuzz for. Every field is big-endian, and
// every read is checked against the table's length first.
class FontTable {
    AK_MAKE_NONCOPYABLE(FontTable);
    AK_MAKE_NONMOVABLE(FontTable);

public:
    // tag in text order; the table is empty when the face lacks it.
    FontTable(hb_face_t*, u32 tag);
    ~FontTable();

    size_t size() const { return m_bytes.size(); }
    bool is_empty() const { return m_bytes.is_empty(); }
    ReadonlyBytes bytes() const { return m_bytes; }
    // From the table's start to the end of the bytes that hold it.
    ReadonlyBytes bytes_to_end() const { return m_bytes_to_end; }

    bool contains(size_t offset, size_t length) const { return offset <= m_bytes.size() && m_bytes.size() - offset >= length; }
    u8 read_u8(size_t offset) const;
    u16 read_u16(size_t offset) const;
    i16 read_i16(size_t offset) const { return static_cast<i16>(read_u16(offset)); }
    u32 read_u32(size_t offset) const;

private:
    ReadonlyBytes m_bytes;
    hb_blob_t* m_blob{nullptr};
    ReadonlyBytes m_bytes_to_end;
};

struct TableLocation {
    size_t offset{0};
    size_t length{0};
};

// Looks a table up in the directory of a font file or of one font of a
// collection. The file is untrusted: a record that points outside it is
// passed over.
Optional<TableLocation> find_table_in_font_file(ReadonlyBytes file, u16 face_index, u32 tag);

bool face_has_table(hb_face_t*, u32 tag);

// The name with the given id in US English, else in the first language the
// face lists it in.
Optional<String> english_name(hb_face_t*, u16 name_id);

}
