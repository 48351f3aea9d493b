#pragma once

#include <AK/Atomic.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Platform.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <AK/Utf16View.h>

namespace AK {

// The shared storage of a long Utf16String: a header followed directly by
// the code units, in one block of the thread's string heap. The libraries'
// second half reads and fills blocks in place, so the layout is fixed: count,
// length, code-point length, hash and flags as 32-bit words at offsets 0 to
// 16, the units from offset 24.
class Utf16StringData {
    AK_MAKE_NONCOPYABLE(Utf16StringData);
    AK_MAKE_NONMOVABLE(Utf16StringData);

public:
    using RefCountType = u32;
    static constexpr u32 UNKNOWN_CODE_POINT_LENGTH = 0xffffffff;

    enum Flag : u32 {
        Utf16Storage = 1,
        HashCached = 2,
        Interned = 4,
        // One byte a unit with some unit at or above 0x80.
        Latin1Storage = 8,
    };

    enum class StorageType : u8 {
        Ascii = 0,
        Latin1 = 1,
        Utf16 = 2,
    };

    // Units left for the caller to fill; a Latin-1 caller that writes a unit
    // at or above 0x80 marks the block with mark_latin1_storage.
    static NonnullRefPtr<Utf16StringData> create_uninitialized(StorageType, size_t length_in_code_units);
    // Makes a block of a string-heap buffer whose units follow the header
    // room at its front.
    static NonnullRefPtr<Utf16StringData> adopt_buffer(void* buffer, StorageType, size_t length_in_code_units);
    static NonnullRefPtr<Utf16StringData> create_ascii(size_t length_in_code_units, Bytes& units);

    // Valid text goes to the narrowest storage; other text is decoded code
    // point by code point with U+FFFD for each invalid sequence, keeping
    // encoded surrogates.
    static NonnullRefPtr<Utf16StringData> from_utf8(StringView);
    static NonnullRefPtr<Utf16StringData> from_utf16(Utf16View const&);
    static NonnullRefPtr<Utf16StringData> from_utf16_with_replacement(Span<u16 const>);

    void ref() const;
    void unref() const;
    // Takes a reference unless the block is already dying.
    bool try_ref() const;
    RefCountType ref_count() const { return m_ref_count.load(memory_order_relaxed); }

    size_t length_in_code_units() const { return m_length_in_code_units; }
    u32 flags() const { return __atomic_load_n(&m_flags, __ATOMIC_ACQUIRE); }
    bool has_utf16_storage() const { return flags() & Utf16Storage; }
    bool has_latin1_storage() const { return flags() & Latin1Storage; }
    bool has_ascii_storage() const { return !(flags() & (Utf16Storage | Latin1Storage)); }
    bool is_interned() const { return flags() & Interned; }
    void mark_interned() { add_flags(Interned); }
    void mark_latin1_storage() { add_flags(Latin1Storage); }

    u32 hash() const;
    Utf16View view() const;

    u8* bytes_for_writing() { return reinterpret_cast<u8*>(this + 1); }
    u16* units_for_writing() { return reinterpret_cast<u16*>(this + 1); }

private:
    Utf16StringData(u32 length_in_code_units, u32 flags);
    ~Utf16StringData();

    // Flags only ever gain bits once a block is shared.
    void add_flags(u32 flags) const { __atomic_fetch_or(&m_flags, flags, __ATOMIC_ACQ_REL); }

    u8 const* bytes() const { return reinterpret_cast<u8 const*>(this + 1); }
    u16 const* units() const { return reinterpret_cast<u16 const*>(this + 1); }

    mutable Atomic<RefCountType> m_ref_count{1};
    u32 m_length_in_code_units{0};
    u32 m_length_in_code_points{UNKNOWN_CODE_POINT_LENGTH};
    mutable u32 m_hash{0};
    mutable u32 m_flags{0};
    [[maybe_unused]] u32 m_padding{0};
};

}

using AK::Utf16StringData;
