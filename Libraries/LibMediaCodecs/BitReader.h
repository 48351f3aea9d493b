#pragma once

#include <AK/Assertions.h>
#include <AK/Span.h>
#include <AK/Types.h>
#include <type_traits>

namespace Media {

// Reads bits most significant first from coded data that nobody has checked.
// A read that runs past the end never touches memory outside the span: it
// sets a sticky error flag and yields 0, so a caller reads a whole series of
// fields and looks at the flag once at the end.
class BitReader {
public:
    explicit BitReader(ReadonlyBytes data)
        : m_data(data)
    {
    }

    // With fewer than count bits left the reader moves to the end, marks
    // itself and returns 0.
    template<typename T>
    T read_bits(size_t count)
    {
        static_assert(std::is_unsigned_v<T>);
        VERIFY(count <= sizeof(T) * 8);
        return static_cast<T>(take_bits(count));
    }

    bool read_bit() { return read_bits<u8>(1) != 0; }

    // Unsigned Exp-Golomb, ue(v). At most 31 leading zero bits, so the
    // largest value is 2^32 - 2; a longer prefix marks the reader.
    u32 read_exp_golomb();

    // AV1 leb128: up to 8 bytes of 7 value bits, least significant first.
    u64 read_leb128();

    void skip_bits(u64 count);
    void align_to_byte();

    // The byte-wise view, for readers of byte-aligned structures.
    bool is_byte_aligned() const { return m_position % 8 == 0; }
    size_t remaining_bytes() const { return (bit_count() - m_position) / 8; }
    // The next count bytes; with fewer left the reader moves to the end,
    // marks itself and returns nothing.
    ReadonlyBytes read_bytes(size_t count);

    u64 remaining_bits() const { return bit_count() - m_position; }
    bool has_error() const { return m_error; }
    void set_error() { m_error = true; }

private:
    u64 bit_count() const { return static_cast<u64>(m_data.size()) * 8; }
    u64 take_bits(size_t count);
    void fail_to_end();

    ReadonlyBytes m_data;
    u64 m_position{0};
    bool m_error{false};
};

}
