/*
 * Walks through a text by moving one index forward over a view. The peeking and matching methods
 * test what lies at the index without moving it, and the consuming ones build on them and advance.
 * Consumed pieces are returned as views into the input, so the text must outlive both the lexer
 * and its results.
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/StringView.h>

namespace AK {

// A read position over a text. Peeking past the end yields the byte 0.
class GenericLexer {
public:
    constexpr explicit GenericLexer(StringView input)
        : m_input(input)
    {
    }

    constexpr size_t tell() const { return m_index; }
    // Cannot wrap below zero, because the methods here check the bounds before they advance the
    // index.
    constexpr size_t tell_remaining() const { return m_input.length() - m_index; }
    constexpr StringView input() const { return m_input; }
    StringView remaining() const { return m_input.substring_view(m_index); }

    constexpr bool is_eof() const { return m_index >= m_input.length(); }

    constexpr char peek(size_t offset = 0) const
    {
        // Compares with the remaining length so that a large offset cannot overflow the sum. For
        // "abc" at index 1, peek(1) gives 'c' and peek(2) gives the zero byte.
        return offset < tell_remaining() ? m_input.characters_without_null_termination()[m_index + offset] : '\0';
    }

    // The end check separates a real zero byte in the text from the zero that peek() returns past
    // the end.
    constexpr bool next_is(char expected) const { return peek() == expected && !is_eof(); }

    bool next_is(StringView expected) const
    {
        return expected.length() <= tell_remaining() && remaining().starts_with(expected);
    }

    template<typename Predicate>
    requires(std::is_invocable_r_v<bool, Predicate, char>) constexpr bool next_is(Predicate predicate) const
    {
        return !is_eof() && predicate(peek());
    }

    // Puts consumed bytes back.
    constexpr void retreat(size_t count = 1)
    {
        VERIFY(m_index >= count);
        m_index -= count;
    }

    constexpr char consume()
    {
        VERIFY(!is_eof());
        return m_input.characters_without_null_termination()[m_index++];
    }

    StringView consume(size_t count)
    {
        VERIFY(count <= tell_remaining());
        auto consumed = m_input.substring_view(m_index, count);
        m_index += count;
        return consumed;
    }

    constexpr bool consume_specific(char expected)
    {
        // A mismatch leaves the position alone, so a caller can try one alternative after another.
        if (!next_is(expected))
            return false;
        ++m_index;
        return true;
    }

    bool consume_specific(StringView expected)
    {
        if (!next_is(expected))
            return false;
        m_index += expected.length();
        return true;
    }

    // Stops before the first rejected byte, which stays unread. With a digit predicate, "12ab"
    // yields "12" and leaves the index at 2; if the first byte is rejected the result is empty.
    template<typename Predicate>
    StringView consume_while(Predicate predicate)
    {
        size_t const start = m_index;
        while (!is_eof() && predicate(peek()))
            ++m_index;
        return m_input.substring_view(start, m_index - start);
    }

    template<typename Predicate>
    StringView consume_until(Predicate predicate)
    {
        return consume_while([&](char character) { return !predicate(character); });
    }

    constexpr void ignore(size_t count = 1)
    {
        VERIFY(count <= tell_remaining());
        m_index += count;
    }

protected:
    StringView m_input;
    size_t m_index { 0 };
};

}

using AK::GenericLexer;
