#pragma once

#include <AK/Assertions.h>
#include <AK/Span.h>
#include <AK/Types.h>
#include <type_traits>

namespace Media {

// Reads the payload of an H.264 or H.265 NAL unit (after its header) bits
// most significant first, dropping the emulation-prevention bytes that keep
// start codes out of the payload: a 0x03 right after two zero bytes is not
// part of the data. Reading past the end marks the reader and yields 0, as
// BitReader does.
class RBSPBitReader {
public:
    explicit RBSPBitReader(ReadonlyBytes payload)
        : m_data(payload)
    {
    }

    template<typename T>
    T read_bits(size_t count)
    {
        static_assert(std::is_unsigned_v<T>);
        VERIFY(count <= sizeof(T) * 8);
        return static_cast<T>(take_bits(count));
    }

    void skip_bytes(u64 count);

    // Bytes of the unit not yet reached, emulation-prevention bytes included.
    size_t remaining_bytes() const { return m_data.size() - m_byte_index; }
    bool has_error() const { return m_error; }

private:
    u64 take_bits(size_t count);
    bool take_bit();
    void complete_byte();

    ReadonlyBytes m_data;
    size_t m_byte_index{0};
    u8 m_bit_index{0};
    u8 m_zero_run{0};
    bool m_error{false};
};

}
