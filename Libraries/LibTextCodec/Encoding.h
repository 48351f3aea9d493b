#pragma once

#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>

namespace TextCodec {

// The encodings of the web, as the Encoding Standard names them.
enum class EncodingId : u8 {
    Utf8,
    Ibm866,
    Iso8859_2,
    Iso8859_3,
    Iso8859_4,
    Iso8859_5,
    Iso8859_6,
    Iso8859_7,
    Iso8859_8,
    Iso8859_8I,
    Iso8859_10,
    Iso8859_13,
    Iso8859_14,
    Iso8859_15,
    Iso8859_16,
    Koi8R,
    Koi8U,
    Macintosh,
    Windows874,
    Windows1250,
    Windows1251,
    Windows1252,
    Windows1253,
    Windows1254,
    Windows1255,
    Windows1256,
    Windows1257,
    Windows1258,
    XMacCyrillic,
    Gbk,
    Gb18030,
    Big5,
    EucJp,
    Iso2022Jp,
    ShiftJis,
    EucKr,
    Replacement,
    Utf16Be,
    Utf16Le,
    XUserDefined,
};

constexpr size_t encoding_count = static_cast<size_t>(EncodingId::XUserDefined) + 1;

struct EncodingLabel {
    StringView label;
    EncodingId encoding;
};

class Encoding {
public:
    // Every label of the Encoding Standard, in lowercase.
    static Span<EncodingLabel const> labels();

    // The Encoding Standard's get-an-encoding: surrounding ASCII white space
    // is ignored and letters match in either case. Null for an unknown label.
    static Encoding const* for_label(StringView label);
    static Encoding const& get(EncodingId);
    static Encoding const& utf8() { return get(EncodingId::Utf8); }

    EncodingId id() const { return m_id; }
    // The canonical name, such as "UTF-8", "windows-1252" or "ISO-2022-JP".
    StringView name() const { return m_name; }
    // What encoding text into this encoding produces: UTF-8 for UTF-16BE,
    // UTF-16LE and replacement, which no encoder writes, else itself.
    Encoding const& output_encoding() const;

    bool is_single_byte() const;

    bool operator==(Encoding const& other) const { return m_id == other.m_id; }

    constexpr Encoding(EncodingId id, StringView name)
        : m_id(id)
        , m_name(name)
    {
    }

private:
    EncodingId m_id;
    StringView m_name;
};

}
