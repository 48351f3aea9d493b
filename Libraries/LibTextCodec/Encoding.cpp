/*
 * Maps encoding ids and textual labels to shared descriptions of encodings. s_encodings has one
 * entry per EncodingId and is indexed by it; s_labels lists the accepted spellings, each with the
 * id it stands for. for_label trims and lowercases a label, searches s_labels and passes the id it
 * finds to get, which returns the table entry. Both tables are constant data with static storage,
 * so references and pointers into them stay valid while the program runs, and two lookups of the
 * same encoding yield the same object.
 */
#include <AK/Assertions.h>
#include <LibTextCodec/Encoding.h>

namespace TextCodec {

namespace {

    // The order must follow the values of EncodingId, since get uses the id as the index. With
    // UTF-8 first and IBM866 second, Utf8 must be 0 and Ibm866 must be 1. An entry out of place
    // would still compile, and get would return the wrong encoding for each id it displaces.
    constexpr Encoding s_encodings[] = {
        {EncodingId::Utf8, "UTF-8"sv},
        {EncodingId::Ibm866, "IBM866"sv},
        {EncodingId::Iso8859_2, "ISO-8859-2"sv},
        {EncodingId::Iso8859_3, "ISO-8859-3"sv},
        {EncodingId::Iso8859_4, "ISO-8859-4"sv},
        {EncodingId::Iso8859_5, "ISO-8859-5"sv},
        {EncodingId::Iso8859_6, "ISO-8859-6"sv},
        {EncodingId::Iso8859_7, "ISO-8859-7"sv},
        {EncodingId::Iso8859_8, "ISO-8859-8"sv},
        {EncodingId::Iso8859_8I, "ISO-8859-8-I"sv},
        {EncodingId::Iso8859_10, "ISO-8859-10"sv},
        {EncodingId::Iso8859_13, "ISO-8859-13"sv},
        {EncodingId::Iso8859_14, "ISO-8859-14"sv},
        {EncodingId::Iso8859_15, "ISO-8859-15"sv},
        {EncodingId::Iso8859_16, "ISO-8859-16"sv},
        {EncodingId::Koi8R, "KOI8-R"sv},
        {EncodingId::Koi8U, "KOI8-U"sv},
        {EncodingId::Macintosh, "macintosh"sv},
        {EncodingId::Windows874, "windows-874"sv},
        {EncodingId::Windows1250, "windows-1250"sv},
        {EncodingId::Windows1251, "windows-1251"sv},
        {EncodingId::Windows1252, "windows-1252"sv},
        {EncodingId::Windows1253, "windows-1253"sv},
        {EncodingId::Windows1254, "windows-1254"sv},
        {EncodingId::Windows1255, "windows-1255"sv},
        {EncodingId::Windows1256, "windows-1256"sv},
        {EncodingId::Windows1257, "windows-1257"sv},
        {EncodingId::Windows1258, "windows-1258"sv},
        {EncodingId::XMacCyrillic, "x-mac-cyrillic"sv},
        {EncodingId::Gbk, "GBK"sv},
        {EncodingId::Gb18030, "gb18030"sv},
        {EncodingId::Big5, "Big5"sv},
        {EncodingId::EucJp, "EUC-JP"sv},
        {EncodingId::Iso2022Jp, "ISO-2022-JP"sv},
        {EncodingId::ShiftJis, "Shift_JIS"sv},
        {EncodingId::EucKr, "EUC-KR"sv},
        {EncodingId::Replacement, "replacement"sv},
        {EncodingId::Utf16Be, "UTF-16BE"sv},
        {EncodingId::Utf16Le, "UTF-16LE"sv},
        {EncodingId::XUserDefined, "x-user-defined"sv},
    };
    // Catches a missing or extra entry, not a misplaced one. get relies on it as well: its bounds
    // check compares with encoding_count, which is the right limit only while the table has that
    // many entries.
    static_assert(sizeof(s_encodings) / sizeof(s_encodings[0]) == encoding_count);

    // Keys must be in lower case and free of surrounding white space, because for_label compares
    // them with a trimmed and lowercased copy; a key with a capital could never match. The search
    // takes the first equal key, so the order matters only if a key appears twice. A label need
    // not resemble the name of its encoding: iso-8859-1, latin1 and ascii lead to windows-1252,
    // utf-16 leads to UTF-16LE, and iso-2022-kr leads to the replacement encoding.
    constexpr EncodingLabel s_labels[] = {
        {"unicode-1-1-utf-8"sv, EncodingId::Utf8},
        {"unicode11utf8"sv, EncodingId::Utf8},
        {"unicode20utf8"sv, EncodingId::Utf8},
        {"utf-8"sv, EncodingId::Utf8},
        {"utf8"sv, EncodingId::Utf8},
        {"x-unicode20utf8"sv, EncodingId::Utf8},
        {"866"sv, EncodingId::Ibm866},
        {"cp866"sv, EncodingId::Ibm866},
        {"csibm866"sv, EncodingId::Ibm866},
        {"ibm866"sv, EncodingId::Ibm866},
        {"csisolatin2"sv, EncodingId::Iso8859_2},
        {"iso-8859-2"sv, EncodingId::Iso8859_2},
        {"iso-ir-101"sv, EncodingId::Iso8859_2},
        {"iso8859-2"sv, EncodingId::Iso8859_2},
        {"iso88592"sv, EncodingId::Iso8859_2},
        {"iso_8859-2"sv, EncodingId::Iso8859_2},
        {"iso_8859-2:1987"sv, EncodingId::Iso8859_2},
        {"l2"sv, EncodingId::Iso8859_2},
        {"latin2"sv, EncodingId::Iso8859_2},
        {"csisolatin3"sv, EncodingId::Iso8859_3},
        {"iso-8859-3"sv, EncodingId::Iso8859_3},
        {"iso-ir-109"sv, EncodingId::Iso8859_3},
        {"iso8859-3"sv, EncodingId::Iso8859_3},
        {"iso88593"sv, EncodingId::Iso8859_3},
        {"iso_8859-3"sv, EncodingId::Iso8859_3},
        {"iso_8859-3:1988"sv, EncodingId::Iso8859_3},
        {"l3"sv, EncodingId::Iso8859_3},
        {"latin3"sv, EncodingId::Iso8859_3},
        {"csisolatin4"sv, EncodingId::Iso8859_4},
        {"iso-8859-4"sv, EncodingId::Iso8859_4},
        {"iso-ir-110"sv, EncodingId::Iso8859_4},
        {"iso8859-4"sv, EncodingId::Iso8859_4},
        {"iso88594"sv, EncodingId::Iso8859_4},
        {"iso_8859-4"sv, EncodingId::Iso8859_4},
        {"iso_8859-4:1988"sv, EncodingId::Iso8859_4},
        {"l4"sv, EncodingId::Iso8859_4},
        {"latin4"sv, EncodingId::Iso8859_4},
        {"csisolatincyrillic"sv, EncodingId::Iso8859_5},
        {"cyrillic"sv, EncodingId::Iso8859_5},
        {"iso-8859-5"sv, EncodingId::Iso8859_5},
        {"iso-ir-144"sv, EncodingId::Iso8859_5},
        {"iso8859-5"sv, EncodingId::Iso8859_5},
        {"iso88595"sv, EncodingId::Iso8859_5},
        {"iso_8859-5"sv, EncodingId::Iso8859_5},
        {"iso_8859-5:1988"sv, EncodingId::Iso8859_5},
        {"arabic"sv, EncodingId::Iso8859_6},
        {"asmo-708"sv, EncodingId::Iso8859_6},
        {"csiso88596e"sv, EncodingId::Iso8859_6},
        {"csiso88596i"sv, EncodingId::Iso8859_6},
        {"csisolatinarabic"sv, EncodingId::Iso8859_6},
        {"ecma-114"sv, EncodingId::Iso8859_6},
        {"iso-8859-6"sv, EncodingId::Iso8859_6},
        {"iso-8859-6-e"sv, EncodingId::Iso8859_6},
        {"iso-8859-6-i"sv, EncodingId::Iso8859_6},
        {"iso-ir-127"sv, EncodingId::Iso8859_6},
        {"iso8859-6"sv, EncodingId::Iso8859_6},
        {"iso88596"sv, EncodingId::Iso8859_6},
        {"iso_8859-6"sv, EncodingId::Iso8859_6},
        {"iso_8859-6:1987"sv, EncodingId::Iso8859_6},
        {"csisolatingreek"sv, EncodingId::Iso8859_7},
        {"ecma-118"sv, EncodingId::Iso8859_7},
        {"elot_928"sv, EncodingId::Iso8859_7},
        {"greek"sv, EncodingId::Iso8859_7},
        {"greek8"sv, EncodingId::Iso8859_7},
        {"iso-8859-7"sv, EncodingId::Iso8859_7},
        {"iso-ir-126"sv, EncodingId::Iso8859_7},
        {"iso8859-7"sv, EncodingId::Iso8859_7},
        {"iso88597"sv, EncodingId::Iso8859_7},
        {"iso_8859-7"sv, EncodingId::Iso8859_7},
        {"iso_8859-7:1987"sv, EncodingId::Iso8859_7},
        {"sun_eu_greek"sv, EncodingId::Iso8859_7},
        {"csiso88598e"sv, EncodingId::Iso8859_8},
        {"csisolatinhebrew"sv, EncodingId::Iso8859_8},
        {"hebrew"sv, EncodingId::Iso8859_8},
        {"iso-8859-8"sv, EncodingId::Iso8859_8},
        {"iso-8859-8-e"sv, EncodingId::Iso8859_8},
        {"iso-ir-138"sv, EncodingId::Iso8859_8},
        {"iso8859-8"sv, EncodingId::Iso8859_8},
        {"iso88598"sv, EncodingId::Iso8859_8},
        {"iso_8859-8"sv, EncodingId::Iso8859_8},
        {"iso_8859-8:1988"sv, EncodingId::Iso8859_8},
        {"visual"sv, EncodingId::Iso8859_8},
        {"csiso88598i"sv, EncodingId::Iso8859_8I},
        {"iso-8859-8-i"sv, EncodingId::Iso8859_8I},
        {"logical"sv, EncodingId::Iso8859_8I},
        {"csisolatin6"sv, EncodingId::Iso8859_10},
        {"iso-8859-10"sv, EncodingId::Iso8859_10},
        {"iso-ir-157"sv, EncodingId::Iso8859_10},
        {"iso8859-10"sv, EncodingId::Iso8859_10},
        {"iso885910"sv, EncodingId::Iso8859_10},
        {"l6"sv, EncodingId::Iso8859_10},
        {"latin6"sv, EncodingId::Iso8859_10},
        {"iso-8859-13"sv, EncodingId::Iso8859_13},
        {"iso8859-13"sv, EncodingId::Iso8859_13},
        {"iso885913"sv, EncodingId::Iso8859_13},
        {"iso-8859-14"sv, EncodingId::Iso8859_14},
        {"iso8859-14"sv, EncodingId::Iso8859_14},
        {"iso885914"sv, EncodingId::Iso8859_14},
        {"csisolatin9"sv, EncodingId::Iso8859_15},
        {"iso-8859-15"sv, EncodingId::Iso8859_15},
        {"iso8859-15"sv, EncodingId::Iso8859_15},
        {"iso885915"sv, EncodingId::Iso8859_15},
        {"iso_8859-15"sv, EncodingId::Iso8859_15},
        {"l9"sv, EncodingId::Iso8859_15},
        {"iso-8859-16"sv, EncodingId::Iso8859_16},
        {"cskoi8r"sv, EncodingId::Koi8R},
        {"koi"sv, EncodingId::Koi8R},
        {"koi8"sv, EncodingId::Koi8R},
        {"koi8-r"sv, EncodingId::Koi8R},
        {"koi8_r"sv, EncodingId::Koi8R},
        {"koi8-ru"sv, EncodingId::Koi8U},
        {"koi8-u"sv, EncodingId::Koi8U},
        {"csmacintosh"sv, EncodingId::Macintosh},
        {"mac"sv, EncodingId::Macintosh},
        {"macintosh"sv, EncodingId::Macintosh},
        {"x-mac-roman"sv, EncodingId::Macintosh},
        {"dos-874"sv, EncodingId::Windows874},
        {"iso-8859-11"sv, EncodingId::Windows874},
        {"iso8859-11"sv, EncodingId::Windows874},
        {"iso885911"sv, EncodingId::Windows874},
        {"tis-620"sv, EncodingId::Windows874},
        {"windows-874"sv, EncodingId::Windows874},
        {"cp1250"sv, EncodingId::Windows1250},
        {"windows-1250"sv, EncodingId::Windows1250},
        {"x-cp1250"sv, EncodingId::Windows1250},
        {"cp1251"sv, EncodingId::Windows1251},
        {"windows-1251"sv, EncodingId::Windows1251},
        {"x-cp1251"sv, EncodingId::Windows1251},
        {"ansi_x3.4-1968"sv, EncodingId::Windows1252},
        {"ascii"sv, EncodingId::Windows1252},
        {"cp1252"sv, EncodingId::Windows1252},
        {"cp819"sv, EncodingId::Windows1252},
        {"csisolatin1"sv, EncodingId::Windows1252},
        {"ibm819"sv, EncodingId::Windows1252},
        {"iso-8859-1"sv, EncodingId::Windows1252},
        {"iso-ir-100"sv, EncodingId::Windows1252},
        {"iso8859-1"sv, EncodingId::Windows1252},
        {"iso88591"sv, EncodingId::Windows1252},
        {"iso_8859-1"sv, EncodingId::Windows1252},
        {"iso_8859-1:1987"sv, EncodingId::Windows1252},
        {"l1"sv, EncodingId::Windows1252},
        {"latin1"sv, EncodingId::Windows1252},
        {"us-ascii"sv, EncodingId::Windows1252},
        {"windows-1252"sv, EncodingId::Windows1252},
        {"x-cp1252"sv, EncodingId::Windows1252},
        {"cp1253"sv, EncodingId::Windows1253},
        {"windows-1253"sv, EncodingId::Windows1253},
        {"x-cp1253"sv, EncodingId::Windows1253},
        {"cp1254"sv, EncodingId::Windows1254},
        {"csisolatin5"sv, EncodingId::Windows1254},
        {"iso-8859-9"sv, EncodingId::Windows1254},
        {"iso-ir-148"sv, EncodingId::Windows1254},
        {"iso8859-9"sv, EncodingId::Windows1254},
        {"iso88599"sv, EncodingId::Windows1254},
        {"iso_8859-9"sv, EncodingId::Windows1254},
        {"iso_8859-9:1989"sv, EncodingId::Windows1254},
        {"l5"sv, EncodingId::Windows1254},
        {"latin5"sv, EncodingId::Windows1254},
        {"windows-1254"sv, EncodingId::Windows1254},
        {"x-cp1254"sv, EncodingId::Windows1254},
        {"cp1255"sv, EncodingId::Windows1255},
        {"windows-1255"sv, EncodingId::Windows1255},
        {"x-cp1255"sv, EncodingId::Windows1255},
        {"cp1256"sv, EncodingId::Windows1256},
        {"windows-1256"sv, EncodingId::Windows1256},
        {"x-cp1256"sv, EncodingId::Windows1256},
        {"cp1257"sv, EncodingId::Windows1257},
        {"windows-1257"sv, EncodingId::Windows1257},
        {"x-cp1257"sv, EncodingId::Windows1257},
        {"cp1258"sv, EncodingId::Windows1258},
        {"windows-1258"sv, EncodingId::Windows1258},
        {"x-cp1258"sv, EncodingId::Windows1258},
        {"x-mac-cyrillic"sv, EncodingId::XMacCyrillic},
        {"x-mac-ukrainian"sv, EncodingId::XMacCyrillic},
        {"chinese"sv, EncodingId::Gbk},
        {"csgb2312"sv, EncodingId::Gbk},
        {"csiso58gb231280"sv, EncodingId::Gbk},
        {"gb2312"sv, EncodingId::Gbk},
        {"gb_2312"sv, EncodingId::Gbk},
        {"gb_2312-80"sv, EncodingId::Gbk},
        {"gbk"sv, EncodingId::Gbk},
        {"iso-ir-58"sv, EncodingId::Gbk},
        {"x-gbk"sv, EncodingId::Gbk},
        {"gb18030"sv, EncodingId::Gb18030},
        {"big5"sv, EncodingId::Big5},
        {"big5-hkscs"sv, EncodingId::Big5},
        {"cn-big5"sv, EncodingId::Big5},
        {"csbig5"sv, EncodingId::Big5},
        {"x-x-big5"sv, EncodingId::Big5},
        {"cseucpkdfmtjapanese"sv, EncodingId::EucJp},
        {"euc-jp"sv, EncodingId::EucJp},
        {"x-euc-jp"sv, EncodingId::EucJp},
        {"csiso2022jp"sv, EncodingId::Iso2022Jp},
        {"iso-2022-jp"sv, EncodingId::Iso2022Jp},
        {"csshiftjis"sv, EncodingId::ShiftJis},
        {"ms932"sv, EncodingId::ShiftJis},
        {"ms_kanji"sv, EncodingId::ShiftJis},
        {"shift-jis"sv, EncodingId::ShiftJis},
        {"shift_jis"sv, EncodingId::ShiftJis},
        {"sjis"sv, EncodingId::ShiftJis},
        {"windows-31j"sv, EncodingId::ShiftJis},
        {"x-sjis"sv, EncodingId::ShiftJis},
        {"cseuckr"sv, EncodingId::EucKr},
        {"csksc56011987"sv, EncodingId::EucKr},
        {"euc-kr"sv, EncodingId::EucKr},
        {"iso-ir-149"sv, EncodingId::EucKr},
        {"korean"sv, EncodingId::EucKr},
        {"ks_c_5601-1987"sv, EncodingId::EucKr},
        {"ks_c_5601-1989"sv, EncodingId::EucKr},
        {"ksc5601"sv, EncodingId::EucKr},
        {"ksc_5601"sv, EncodingId::EucKr},
        {"windows-949"sv, EncodingId::EucKr},
        {"csiso2022kr"sv, EncodingId::Replacement},
        {"hz-gb-2312"sv, EncodingId::Replacement},
        {"iso-2022-cn"sv, EncodingId::Replacement},
        {"iso-2022-cn-ext"sv, EncodingId::Replacement},
        {"iso-2022-kr"sv, EncodingId::Replacement},
        {"replacement"sv, EncodingId::Replacement},
        {"unicodefffe"sv, EncodingId::Utf16Be},
        {"utf-16be"sv, EncodingId::Utf16Be},
        {"csunicode"sv, EncodingId::Utf16Le},
        {"iso-10646-ucs-2"sv, EncodingId::Utf16Le},
        {"ucs-2"sv, EncodingId::Utf16Le},
        {"unicode"sv, EncodingId::Utf16Le},
        {"unicodefeff"sv, EncodingId::Utf16Le},
        {"utf-16"sv, EncodingId::Utf16Le},
        {"utf-16le"sv, EncodingId::Utf16Le},
        {"x-user-defined"sv, EncodingId::XUserDefined},
    };

    // The length of cseucpkdfmtjapanese, the longest key in s_labels. It must grow with the table:
    // for_label turns away anything longer before it searches, so a key of 20 characters would
    // never be found. It is also the size of the buffer there.
    constexpr size_t longest_label_length = 19;

    // The vertical tab and the no-break space are not in this set, so a label surrounded by them
    // is not trimmed and finds no match.
    bool is_ascii_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

    // Works on ASCII alone and ignores the locale: 'K' is 0x4B and becomes 0x6B. Bytes of 0x80 and
    // above pass through whether char is signed or not, so the Kelvin sign U+212A does not turn
    // into a k and cannot make a label match.
    char to_ascii_lowercase(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

}

// The span covers the table itself, not a copy. It includes aliases, so one encoding can turn up
// under several labels, such as utf8 and utf-8 for UTF-8.
Span<EncodingLabel const> Encoding::labels()
{
    return s_labels;
}

// The reference is to the static table entry. Decoder and Encoder store a reference to their
// encoding instead of a copy, so they depend on a lifetime like this one.
Encoding const& Encoding::get(EncodingId id)
{
    auto const index = static_cast<size_t>(id);
    // An id made by casting an arbitrary number could read past the table; this stops the program
    // instead. The 40 entries allow indexes 0 to 39.
    VERIFY(index < encoding_count);
    return s_encodings[index];
}

// Returns null for a label that is empty, only white space, too long or not in the table. For a
// space, UTF-8 and a line feed, seven characters in all, start becomes 1 and end becomes 6; the
// five between are lowercased to utf-8 and lead to the UTF-8 entry. White space inside a label is
// kept, so "utf 8" finds nothing.
Encoding const* Encoding::for_label(StringView label)
{
    size_t start = 0;
    size_t end = label.length();
    // The bound is tested before the character is read, so an empty label is never indexed. If the
    // label is all white space, start reaches end here and the next loop does not run.
    while (start < end && is_ascii_whitespace(label[start]))
        ++start;
    while (end > start && is_ascii_whitespace(label[end - 1]))
        --end;
    size_t const length = end - start;
    // This must come before the copy below: the upper limit keeps that loop inside lowered, and
    // since no key is longer, nothing that could match is lost.
    if (length == 0 || length > longest_label_length)
        return nullptr;

    // Only the first length characters get filled, with no terminating zero, so key carries the
    // length. It points into this stack buffer and must not outlive the call.
    char lowered[longest_label_length];
    for (size_t i = 0; i < length; ++i)
        lowered[i] = to_ascii_lowercase(label[start + i]);
    StringView const key{lowered, length};
    // A linear search in which whole labels are compared: utf-16 does not match the entry
    // utf-16le.
    for (auto const& entry : s_labels) {
        if (entry.label == key)
            return &get(entry.encoding);
    }
    return nullptr;
}

// Encoder::create calls this first, so it never makes an encoder for UTF-16 or replacement
// themselves. For the other encodings, UTF-8 included, the result is this very object rather than
// a fresh table lookup, so the reference lasts as long as the object it is called on.
Encoding const& Encoding::output_encoding() const
{
    switch (m_id) {
    case EncodingId::Utf16Be:
    case EncodingId::Utf16Le:
    case EncodingId::Replacement:
        return utf8();
    default:
        return *this;
    }
}

// A range test on the id, which works only while the single-byte encodings stay together in
// EncodingId, from Ibm866 to XMacCyrillic. A value inserted between them counts as single-byte,
// and one added elsewhere does not. Going by the table order, Utf8 lies before the range, and Gbk
// and XUserDefined lie after it. Decoder::create and Encoder::create do not use this: they ask
// SingleByteIndex::has_index.
bool Encoding::is_single_byte() const
{
    return m_id >= EncodingId::Ibm866 && m_id <= EncodingId::XMacCyrillic;
}

}
