#pragma once

#include <AK/ErrorOr.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Span.h>
#include <AK/StringData.h>
#include <AK/StringView.h>
#include <AK/Types.h>

namespace AK {

// The one-word representation shared by String and FlyString. A text of up
// to seven bytes lives in the word itself: the first byte in memory is a tag
// (bit 0 set, the byte count in bits 2 to 7) and the text follows, zero
// padded, so that equal short texts have equal words. A longer text lives in
// a shared StringData block, and the word is the block's address.
class StringBase {
public:
    static constexpr size_t MAX_SHORT_STRING_BYTE_COUNT = 7;

    StringBase() = default;

    StringBase(StringBase const& other)
        : m_raw(other.m_raw)
    {
        if (!is_short_string())
            m_data->ref();
    }

    StringBase(StringBase&& other)
        : m_raw(exchange(other.m_raw, SHORT_STRING_FLAG))
    {
    }

    ~StringBase() { release(); }

    StringBase& operator=(StringBase const& other)
    {
        if (this != &other) {
            StringBase copy{other};
            *this = move(copy);
        }
        return *this;
    }

    StringBase& operator=(StringBase&& other)
    {
        if (this != &other) {
            release();
            m_raw = exchange(other.m_raw, SHORT_STRING_FLAG);
        }
        return *this;
    }

    bool is_short_string() const { return (m_raw & SHORT_STRING_FLAG) != 0; }
    bool is_empty() const { return m_raw == SHORT_STRING_FLAG; }

    size_t byte_count() const { return is_short_string() ? short_byte_count() : m_data->byte_count(); }
    ReadonlyBytes bytes() const;
    // The view of a short string points into this object.
    StringView view() const;

    u32 hash() const;

    bool operator==(StringBase const&) const;
    bool operator==(StringView other) const { return view() == other; }

    // The word itself: equal for two fly strings exactly when their texts are.
    u64 raw() const { return m_raw; }

protected:
    explicit StringBase(NonnullRefPtr<Detail::StringData const> data)
        : m_data(&data.leak_ref())
    {
    }

    // Gives this string shared storage for byte_count bytes, more than fit in
    // the word, which the caller writes.
    ErrorOr<Bytes> allocate_storage(size_t byte_count);
    // Puts a text that fits into the word of this short string.
    void set_short_text(ReadonlyBytes);

    Detail::StringData const& data() const
    {
        VERIFY(!is_short_string());
        return *m_data;
    }

private:
    static constexpr u64 SHORT_STRING_FLAG = 1;
    static constexpr u8 SHORT_STRING_BYTE_COUNT_SHIFT = 2;

    size_t short_byte_count() const { return m_short[0] >> SHORT_STRING_BYTE_COUNT_SHIFT; }

    void release()
    {
        if (!is_short_string())
            m_data->unref();
    }

    union {
        u64 m_raw{SHORT_STRING_FLAG};
        Detail::StringData const* m_data;
        u8 m_short[sizeof(u64)];
    };
};

static_assert(sizeof(StringBase) == sizeof(u64));

inline StringView::StringView(StringBase const& string)
    : StringView(string.view())
{
}

}
