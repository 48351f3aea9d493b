#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/ErrorOr.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Span.h>
#include <AK/StringBuilder.h>
#include <AK/StringView.h>
#include <AK/Types.h>

namespace AK::Detail {

// The shared storage of a long string: this header, then either the text or,
// for a substring block, a counted reference to the block holding the text
// and the offset into it. Blocks come from the string heap of the thread that
// makes them and may be freed on any thread.
class StringData final : public AtomicRefCounted<StringData> {
public:
    static constexpr size_t max_byte_count = 0xffff'ffff;

    // A block for byte_count bytes, which the caller writes through buffer
    // before sharing the block.
    static ErrorOr<NonnullRefPtr<StringData>> create_uninitialized(size_t byte_count, u8*& buffer);
    // Turns a string builder's heap block, whose front is the header room,
    // into a block in place.
    static NonnullRefPtr<StringData> adopt_builder_buffer(u8* block, size_t byte_count);
    // A block showing byte_count bytes of another block from start on.
    static ErrorOr<NonnullRefPtr<StringData>> create_substring(StringData const& superstring, size_t start, size_t byte_count);

    size_t byte_count() const { return m_byte_count; }
    ReadonlyBytes bytes() const;
    StringView view() const { return {bytes().data(), m_byte_count}; }

    // Computed on first use and cached; concurrent first uses store the same value.
    u32 hash() const;

    bool is_substring() const { return m_is_substring; }
    bool is_fly_string() const { return __atomic_load_n(&m_is_fly_string, __ATOMIC_ACQUIRE); }
    void set_fly_string() const { __atomic_store_n(&m_is_fly_string, 1, __ATOMIC_RELEASE); }

private:
    friend class AtomicRefCounted<StringData>;

    struct SuperstringReference {
        StringData const* superstring;
        u32 start;
    };

    StringData(size_t byte_count, bool is_substring);
    ~StringData();

    static ErrorOr<StringData*> allocate(size_t byte_count, size_t payload_size, bool is_substring);

    u8* payload() { return reinterpret_cast<u8*>(this + 1); }
    u8 const* payload() const { return reinterpret_cast<u8 const*>(this + 1); }
    SuperstringReference const& superstring_reference() const { return *reinterpret_cast<SuperstringReference const*>(payload()); }

    u32 m_byte_count{0};
    mutable u32 m_hash{0};
    mutable u8 m_has_hash{0};
    u8 m_is_substring{0};
    mutable u8 m_is_fly_string{0};
};

static_assert(sizeof(StringData) == string_data_header_size);

}
