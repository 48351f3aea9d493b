#pragma once

#include <AK/Optional.h>
#include <AK/Types.h>
#include <LibTextCodec/Encoding.h>

namespace TextCodec {

// The table of an encoding of one byte per character: bytes below 0x80 are
// ASCII, the others map to one code point each or to nothing. x-user-defined
// has one too.
class SingleByteIndex {
public:
    static SingleByteIndex const& for_encoding(EncodingId);
    static bool has_index(EncodingId);

    static constexpr u16 unmapped = 0xffff;

    // The code point of every byte, unmapped where it maps to nothing.
    u16 const* code_points() const { return m_all_code_points; }

    Optional<u8> byte_for(u32 code_point) const
    {
        if (code_point < 0x80)
            return static_cast<u8>(code_point);
        if (code_point < 0x100) {
            if (auto const byte = m_bytes_of_latin1[code_point]; byte != 0)
                return byte;
            return {};
        }
        return byte_for_wide(code_point);
    }

    void set_code_points(u16 const (&code_points)[128]);

private:
    struct WideEntry {
        u16 code_point;
        u8 byte;
    };

    Optional<u8> byte_for_wide(u32 code_point) const;

    u16 m_code_points[128]{};
    u16 m_all_code_points[256]{};
    // Bytes for the code points below U+0100, 0 for none.
    u8 m_bytes_of_latin1[256]{};
    // Bytes for the others, sorted by code point.
    WideEntry m_wide[128]{};
    u8 m_wide_count{0};
};

}
