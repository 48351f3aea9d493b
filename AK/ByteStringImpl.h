#pragma once

#include <AK/AtomicRefCounted.h>
#include <AK/NonnullRefPtr.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <new>

namespace AK {

enum class ShouldChomp : u8 {
    NoChomp = 0,
    // Trailing NUL, LF and CR bytes are dropped.
    Chomp = 1,
};

// The shared storage of a ByteString: this header, the bytes and a NUL, in one
// block of the creating thread's string heap. The bytes never change once
// the string is shared. All empty byte strings share one static impl.
class ByteStringImpl final : public AtomicRefCounted<ByteStringImpl> {
public:
    static NonnullRefPtr<ByteStringImpl const> create(ReadonlyBytes, ShouldChomp = ShouldChomp::NoChomp);
    // The caller writes the length bytes through buffer before sharing the impl.
    static NonnullRefPtr<ByteStringImpl> create_uninitialized(size_t length, char*& buffer);

    static ByteStringImpl const& empty()
    {
        // Built in place and never destroyed: it holds a reference of its own,
        // and byte strings may outlive static destruction.
        alignas(ByteStringImpl) static u8 storage[sizeof(ByteStringImpl) + 1];
        static ByteStringImpl const* const impl = ::new (storage) ByteStringImpl(0);
        return *impl;
    }

    size_t length() const { return m_length; }
    bool is_empty() const { return m_length == 0; }
    // Followed by a NUL.
    char const* characters() const { return m_characters; }
    ReadonlyBytes bytes() const { return {reinterpret_cast<u8 const*>(m_characters), m_length}; }
    StringView view() const { return {m_characters, m_length}; }

    // Computed on first use and cached; concurrent first uses store the same value.
    u32 hash() const;

private:
    explicit ByteStringImpl(size_t length)
        : m_length(length)
    {
        m_characters[length] = '\0';
    }

    size_t m_length{0};
    mutable u32 m_hash{0};
    mutable bool m_has_hash{false};
    char m_characters[];
};

}

using AK::ByteStringImpl;
using AK::ShouldChomp;
