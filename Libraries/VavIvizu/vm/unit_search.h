#pragma once

// Searching text for one code unit or either of two, sixteen bytes at a time;
// and for a pair of them a fixed distance apart, which filters the starts of
// a literal by its last unit in the same pass.

#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <span>

namespace regex::vm {

namespace unit_search_detail {

    template<typename Unit>
    __m128i splat(std::uint32_t unit)
    {
        if constexpr (sizeof(Unit) == 1)
            return _mm_set1_epi8(static_cast<char>(unit));
        else
            return _mm_set1_epi16(static_cast<short>(unit));
    }

    template<typename Unit>
    __m128i equal(__m128i block, __m128i wanted)
    {
        if constexpr (sizeof(Unit) == 1)
            return _mm_cmpeq_epi8(block, wanted);
        else
            return _mm_cmpeq_epi16(block, wanted);
    }

}

// The first position p at or after from where input[p] is first or
// first_other and input[p + distance] is last or last_other; the length when
// there is none.
template<typename Unit>
std::uint64_t find_unit_pair(std::span<Unit const> input, std::uint64_t from, std::uint32_t first, std::uint32_t first_other, std::uint32_t last,
    std::uint32_t last_other, std::uint64_t distance)
{
    using namespace unit_search_detail;
    auto const size = input.size();
    if (from >= size || distance >= size - from)
        return size;
    auto const* data = input.data();
    constexpr std::size_t per_block = 16 / sizeof(Unit);
    auto const first_a = splat<Unit>(first), first_b = splat<Unit>(first_other);
    auto const last_a = splat<Unit>(last), last_b = splat<Unit>(last_other);
    auto position = from;
    for (; position + distance + per_block <= size; position += per_block) {
        auto const head = _mm_loadu_si128(reinterpret_cast<__m128i const*>(data + position));
        auto const tail = _mm_loadu_si128(reinterpret_cast<__m128i const*>(data + position + distance));
        auto const hits = _mm_and_si128(_mm_or_si128(equal<Unit>(head, first_a), equal<Unit>(head, first_b)),
            _mm_or_si128(equal<Unit>(tail, last_a), equal<Unit>(tail, last_b)));
        if (auto const mask = static_cast<unsigned>(_mm_movemask_epi8(hits)))
            return position + static_cast<unsigned>(__builtin_ctz(mask)) / sizeof(Unit);
    }
    for (; position + distance < size; ++position) {
        std::uint32_t const head = data[position], tail = data[position + distance];
        if ((head == first || head == first_other) && (tail == last || tail == last_other))
            return position;
    }
    return size;
}

// Position of the first unit equal to a or b at or after from, or the length.
template<typename Unit>
std::uint64_t find_either_unit(std::span<Unit const> input, std::uint64_t from, std::uint32_t a, std::uint32_t b)
{
    using namespace unit_search_detail;
    auto const size = input.size();
    if (from >= size)
        return size;
    constexpr std::uint32_t largest = sizeof(Unit) == 1 ? 0xFF : 0xFFFF;
    if (a > largest && b > largest)
        return size;
    if (a > largest)
        a = b;
    if (b > largest)
        b = a;
    auto const* data = input.data();
    constexpr std::size_t per_block = 16 / sizeof(Unit);
    auto const wanted_a = splat<Unit>(a), wanted_b = splat<Unit>(b);
    auto position = from;
    for (; position + per_block <= size; position += per_block) {
        auto const block = _mm_loadu_si128(reinterpret_cast<__m128i const*>(data + position));
        auto const hits = _mm_or_si128(equal<Unit>(block, wanted_a), equal<Unit>(block, wanted_b));
        if (auto const mask = static_cast<unsigned>(_mm_movemask_epi8(hits)))
            return position + static_cast<unsigned>(__builtin_ctz(mask)) / sizeof(Unit);
    }
    for (; position < size; ++position) {
        if (data[position] == a || data[position] == b)
            return position;
    }
    return size;
}

}
