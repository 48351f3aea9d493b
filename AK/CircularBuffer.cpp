/*
 * Implements a ring of bytes over a fixed block of storage. The contents start at m_reading_head,
 * span m_used_space bytes and continue at the start of storage when they reach its end. Filling
 * extends the used space, while reading and discarding advance the head and shrink it. Searching
 * presents the two runs as one window, so a match may cross the wrap.
 */
#include <AK/CircularBuffer.h>
#include <AK/Stream.h>
#include <AK/Try.h>
#include <AK/Vector.h>
#include <cstring>

namespace AK {

ErrorOr<CircularBuffer> CircularBuffer::create_empty(size_t capacity)
{
    return CircularBuffer{TRY(ByteBuffer::create_uninitialized(capacity))};
}

// The storage is kept and its bytes are not erased; they just no longer count as contents.
void CircularBuffer::clear()
{
    m_reading_head = 0;
    m_used_space = 0;
}

// Returns the filled front part of destination, which is shorter than asked when the ring runs
// out. Wrapped contents take a further round, which starts at storage index 0.
Bytes CircularBuffer::read(Bytes destination)
{
    size_t remaining = destination.size();
    while (remaining > 0) {
        size_t const chunk = first_run_length();
        if (chunk == 0)
            break;
        size_t const count = min(chunk, remaining);
        std::memcpy(destination.data() + destination.size() - remaining, m_buffer.data() + m_reading_head, count);
        m_used_space -= count;
        m_reading_head += count;
        if (m_reading_head == capacity())
            m_reading_head = 0;
        remaining -= count;
    }
    return destination.trim(destination.size() - remaining);
}

ErrorOr<void> CircularBuffer::discard(size_t count)
{
    if (count > m_used_space)
        return Error::from_string_literal("Can not discard more data than what the buffer contains"sv);
    // Also the only case an empty ring can meet, where the modulo below has
    // no capacity to divide by.
    if (count == 0)
        return {};
    m_used_space -= count;
    // With a capacity of 10, a head at 8 and a count of 5, the head wraps to 3.
    m_reading_head = (m_reading_head + count) % capacity();
    return {};
}

ErrorOr<size_t> CircularBuffer::fill_from_stream(Stream& stream)
{
    // With a capacity of 10, head 7 and 5 bytes used, the end is 12, so writing starts at 2 with 5
    // bytes free. With head 2 and 3 used, it starts at 5 and only the 5 bytes up to the end of
    // storage are offered; the free bytes at 0 and 1 wait for another call.
    size_t const stored_end = m_reading_head + m_used_space;
    bool const wraps = stored_end >= capacity();
    size_t const write_position = wraps ? stored_end - capacity() : stored_end;
    size_t const free_run_length = wraps ? capacity() - m_used_space : capacity() - stored_end;
    // A full ring returns 0 without touching the stream, so 0 alone does not mean that the stream
    // has ended.
    if (free_run_length == 0)
        return 0;
    auto filled = TRY(stream.read_some(m_buffer.bytes().slice(write_position, free_run_length)));
    // The stream may deliver fewer bytes than offered, and an error returns before this point with
    // the contents unchanged.
    m_used_space += filled.size();
    return filled.size();
}

namespace {

    // The stored window as one sequence over its two runs of storage.
    class SplitWindow {
    public:
        SplitWindow(ReadonlyBytes first, ReadonlyBytes second)
            : m_first(first)
            , m_second(second)
        {
        }

        size_t size() const { return m_first.size() + m_second.size(); }
        u8 operator[](size_t position) const
        {
            return position < m_first.size() ? m_first[position] : m_second[position - m_first.size()];
        }

        Optional<size_t> find_byte(u8 byte) const
        {
            if (auto const* found = find_in(m_first, byte))
                return static_cast<size_t>(found - m_first.data());
            if (auto const* found = find_in(m_second, byte))
                return m_first.size() + static_cast<size_t>(found - m_second.data());
            return {};
        }

    private:
        static u8 const* find_in(ReadonlyBytes run, u8 byte)
        {
            // An empty run may have a null data pointer, which memchr must not be given.
            if (run.is_empty())
                return nullptr;
            return static_cast<u8 const*>(std::memchr(run.data(), byte, run.size()));
        }

        ReadonlyBytes m_first;
        ReadonlyBytes m_second;
    };

    // Knuth-Morris-Pratt: after a mismatch the failure table says how much of the
    // needle is still matched, so the scan never steps back in the window.
    Optional<size_t> find_needle(SplitWindow const& window, ReadonlyBytes needle)
    {
        if (needle.size() == 1)
            return window.find_byte(needle[0]);

        Vector<i32, 64> table;
        MUST(table.try_resize(needle.size()));
        // -1 marks that no shorter prefix can match the current byte, so the scan moves on to the
        // next one.
        table[0] = -1;
        // For "abab" the table becomes -1, 0, -1, 0. Where needle[i] equals needle[j], falling
        // back to j would compare the same byte and fail again, so the entry of j is taken over
        // directly.
        for (i32 i = 1, j = 0; static_cast<size_t>(i) < needle.size(); ++i, ++j) {
            if (needle[i] == needle[j]) {
                table[i] = table[j];
            } else {
                table[i] = j;
                while (j >= 0 && needle[j] != needle[i])
                    j = table[j];
            }
        }

        size_t matched = 0;
        size_t position = 0;
        // Searching "aab" in "aaab" fails at position 2 with 2 bytes matched. The table gives 1,
        // the same window byte then matches needle[1], and the match ends at position 4, so 1 is
        // returned.
        while (position < window.size()) {
            if (needle[matched] == window[position]) {
                ++matched;
                ++position;
                if (matched == needle.size())
                    return position - needle.size();
                continue;
            }
            i32 const fallback = table[matched];
            if (fallback < 0) {
                matched = 0;
                ++position;
            } else {
                matched = static_cast<size_t>(fallback);
            }
        }
        return {};
    }

}

// Offsets count from the reading head, not from the start of storage, and a match has to end by
// until. An empty needle or a from beyond until breaks a precondition.
Optional<size_t> CircularBuffer::offset_of(StringView needle, Optional<size_t> from, Optional<size_t> until) const
{
    size_t const read_from = from.value_or(0);
    size_t const read_until = until.value_or(m_used_space);
    VERIFY(read_from <= read_until);
    VERIFY(!needle.is_empty());

    size_t const window_end = min(read_until, m_used_space);
    if (read_from >= window_end)
        return {};

    // With the head at 7, a first run of 3 and 6 bytes stored, searching from 1 until 5 takes 2
    // bytes at storage index 8 and 2 bytes at index 0.
    size_t const first_length = first_run_length();
    ReadonlyBytes storage = m_buffer.bytes();
    ReadonlyBytes first_part;
    if (read_from < first_length)
        first_part = storage.slice(m_reading_head + read_from, min(window_end, first_length) - read_from);
    ReadonlyBytes second_part;
    if (window_end > first_length) {
        size_t const start = max(read_from, first_length) - first_length;
        second_part = storage.slice(start, window_end - first_length - start);
    }

    auto match = find_needle(SplitWindow{first_part, second_part}, {needle.bytes(), needle.length()});
    if (!match.has_value())
        return {};
    // The match is relative to the window, so read_from is added to make it relative to the
    // reading head again.
    return match.value() + read_from;
}

}
