/*
 * Supplies both sides of encoding tests: bytes assembled by hand and filter trees to feed the
 * encoder. ByteWriter collects fields into a byte vector, bytes_of puts the encoder's output into
 * the same vector type so the two can be compared, and hex makes either readable. RandomTrees
 * draws whole operations from one seeded generator, recursing through child and input with a
 * falling depth budget that ends the recursion.
 */
#pragma once

// Builders for the filter tests: encoded bytes written field by field from the
// wire layout, independently of the encoder, and random trees of every kind.

#include <ZazUri/SecondHalf/filter/encoding.h>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace filter_test {

using gfx::filter::FilterOperation;
using Bytes = std::vector<std::uint8_t>;

// Appends little-endian fields; each call returns the writer for chaining.
class ByteWriter {
public:
    ByteWriter& u8(std::uint8_t value)
    {
        m_bytes.push_back(value);
        return *this;
    }
    ByteWriter& u32(std::uint32_t value) { return raw(&value, 4); }
    ByteWriter& i32(std::int32_t value) { return raw(&value, 4); }
    ByteWriter& u64(std::uint64_t value) { return raw(&value, 8); }
    ByteWriter& f32(float value) { return raw(&value, 4); }
    ByteWriter& repeat(std::uint8_t value, std::size_t count)
    {
        m_bytes.insert(m_bytes.end(), count, value);
        return *this;
    }
    // Splices the bytes in as they are, with no length or marker in front; input adds the presence
    // byte 1 when one is needed.
    ByteWriter& bytes(Bytes const& more)
    {
        m_bytes.insert(m_bytes.end(), more.begin(), more.end());
        return *this;
    }
    // A present optional input followed by its node.
    ByteWriter& input(Bytes const& node) { return u8(1).bytes(node); }

    // The reference points into the writer. After a chain on a temporary writer, copy the result
    // within the same statement, or it dangles.
    Bytes const& done() const { return m_bytes; }

private:
    // Copies the value as it lies in memory, so the output is little-endian on a little-endian
    // host: u32(1) appends 01 00 00 00.
    ByteWriter& raw(void const* value, std::size_t size)
    {
        auto const* bytes = static_cast<std::uint8_t const*>(value);
        m_bytes.insert(m_bytes.end(), bytes, bytes + size);
        return *this;
    }

    Bytes m_bytes;
};

// The bytes 0x0A and 0xFF give "0A FF", with no space at either end; empty input gives an empty
// string.
inline std::string hex(std::span<std::uint8_t const> bytes)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (auto byte : bytes) {
        if (!text.empty())
            text += ' ';
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

inline Bytes bytes_of(FilterOperation const& operation)
{
    auto encoded = operation.encode_to_bytes();
    return {encoded.begin(), encoded.end()};
}

// Trees of every kind with fields in their valid ranges. Floats are drawn
// from a few values so that bounds rules meet zeros, negatives and NaN.
class RandomTrees {
public:
    // In one build, equal seeds and equal calls repeat the same trees. Another standard library
    // may differ, because it may compute uniform_real_distribution its own way.
    explicit RandomTrees(std::uint32_t seed)
        : m_random(seed)
    {
    }

    // Even at depth 0 any kind can be drawn, but its optional inputs are then null and its
    // required children are floods. Cases 0 to 17 are explicit and the default takes the rest, so
    // a newly numbered kind needs its own case to be generated.
    FilterOperation tree(unsigned depth_left)
    {
        using namespace gfx::filter;
        auto const kind = static_cast<unsigned>(below(Gfx::filter_operation_type_count));
        switch (kind) {
        case 0:
            return {Arithmetic{value(), value(), value(), value(), input(depth_left), input(depth_left)}};
        case 1:
            return FilterOperation::compose(child(depth_left), child(depth_left));
        case 2:
            // The drawn operator runs from 1 to 30; 0 is never produced.
            return {Blend{Gfx::CompositingAndBlendingOperator{1 + below(30)}, input(depth_left), input(depth_left)}};
        case 3:
            return {Flood{static_cast<std::uint32_t>(m_random()), value()}};
        case 4:
            return {DisplacementMap{value(), Gfx::ChannelSelector{below(4)}, Gfx::ChannelSelector{below(4)}, input(depth_left), input(depth_left)}};
        case 5:
            return {DropShadow{value(), value(), value(), static_cast<std::uint32_t>(m_random()), input(depth_left)}};
        case 6:
            return {Blur{value(), value(), below(2) == 1, input(depth_left)}};
        case 7:
            return {ColorFilter{Gfx::ColorFilterType{below(7)}, value(), input(depth_left)}};
        case 8: {
            ColorMatrix matrix;
            for (auto& entry : matrix.matrix)
                entry = value();
            matrix.input = input(depth_left);
            return {std::move(matrix)};
        }
        case 9:
            return {ComponentTransfer{table(), table(), table(), table(), input(depth_left)}};
        case 10:
            return {ScalarColorA{value(), input(depth_left)}};
        case 11:
            return {ScalarColorB{value(), input(depth_left)}};
        case 12:
            // The second field takes the full 64-bit draw, unlike the colours and seeds, which are
            // cut to 32 bits.
            return {Image{Gfx::ScalingMode{below(4)}, m_random(), rect(), rect()}};
        case 13: {
            // Between zero and three slots are added, and a slot may itself be null, so empty
            // merges and gaps both occur.
            Merge merge;
            for (auto count = below(4); count > 0; --count)
                merge.slots.push_back(input(depth_left));
            return {std::move(merge)};
        }
        case 14:
            return {Offset{value(), value(), input(depth_left)}};
        case 15:
            return {Erode{value(), value(), input(depth_left)}};
        case 16:
            return {Dilate{value(), value(), input(depth_left)}};
        case 17:
            return {Turbulence{value(), value(), static_cast<std::uint32_t>(m_random()), value(), static_cast<std::int32_t>(m_random()), static_cast<std::int32_t>(m_random()), Gfx::TurbulenceType{below(2)}}};
        default:
            return {ColorSpaceConversion{Gfx::InterpolationColorSpace{below(2)}, Gfx::InterpolationColorSpace{below(2)}, input(depth_left)}};
        }
    }

    // The last two fields lose their sign and so are never below zero, though they can be zero or
    // NaN. The first two may be negative.
    gfx::RectF rect_f()
    {
        return {value(), value(), std::fabs(value()), std::fabs(value())};
    }

private:
    // Gives 0 to bound - 1, so bound must not be zero.
    std::uint32_t below(std::uint32_t bound) { return static_cast<std::uint32_t>(m_random() % bound); }

    // About one draw in four comes from the list, which brings in zeros of both signs, NaN and a
    // huge value that the range from -20 to 20 would hardly ever or never yield.
    float value()
    {
        static constexpr float values[] = {0.0f, -0.0f, 1.0f, -2.5f, 0.1f, 7.0f, 1e30f, std::numeric_limits<float>::quiet_NaN()};
        if (below(4) == 0)
            return values[below(std::size(values))];
        return std::uniform_real_distribution<float>(-20.0f, 20.0f)(m_random);
    }

    // All four fields run from -100 to 99 independently, so negative values also reach the third
    // and fourth.
    gfx::RectI rect()
    {
        auto coordinate = [&] { return static_cast<std::int32_t>(below(200)) - 100; };
        return {coordinate(), coordinate(), coordinate(), coordinate()};
    }

    // Null about half the time, meaning no table for that channel.
    gfx::filter::TransferTable table()
    {
        if (below(2) == 0)
            return nullptr;
        auto table = ak::make_box<std::array<std::uint8_t, 256>>();
        for (auto& entry : *table)
            entry = static_cast<std::uint8_t>(m_random());
        // A random byte is 0 just once in 256 draws, so forcing it in half of the tables makes a
        // zero first entry common.
        if (below(2) == 0)
            (*table)[0] = 0;
        return table;
    }

    // For operands that must exist. At depth 0 it returns a flood, which has no inputs, and so
    // ends the recursion before the unsigned budget could wrap below zero.
    FilterOperation child(unsigned depth_left)
    {
        if (depth_left == 0)
            return {gfx::filter::Flood{1, 1}};
        return tree(depth_left - 1);
    }

    // For operands that may be absent: null at depth 0 and in about a third of other draws. With
    // depth_left 1 the subtree is built with 0, so its own inputs are null.
    gfx::filter::FilterInput input(unsigned depth_left)
    {
        if (depth_left == 0 || below(3) == 0)
            return nullptr;
        return ak::make_box<FilterOperation>(tree(depth_left - 1));
    }

    // Every draw advances this one generator, so adding or removing a draw anywhere changes the
    // later trees of a given seed.
    std::mt19937_64 m_random;
};

}
