/*
 * Turns a path record into one flat run of bytes and back. encode writes a header, the verbs, the
 * points and the weights in that order, and falls back to a bare header for a record it cannot
 * represent. decode works in the opposite direction and goes from cheap checks to costly ones:
 * header, total length, padding, weights, then PathGeometry::try_from_parts for the verbs. Both
 * directions compute their sizes through the same helpers, so a change of layout has to reach
 * both.
 */
#include <ZazUri/SecondHalf/path/encoding.h>
#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

static_assert(std::endian::native == std::endian::little, "the path encoding copies numbers in host order");

namespace gfx::path::encoding {

namespace {

    // Rounds up to a multiple of 4, which keeps the floats after the verbs on 4-byte offsets: 5
    // verbs take 8 bytes, 8 verbs stay at 8.
    std::uint64_t padded_verb_size(std::uint64_t verb_count) { return (verb_count + 3) & ~std::uint64_t{3}; }

    // A Move, a Line and a Close with 2 points take 16 + 4 + 16 + 0 = 36 bytes. With counts of at
    // most 32 bits the 64-bit sum cannot wrap.
    std::uint64_t total_size(std::uint64_t verb_count, std::uint64_t point_count, std::uint64_t weight_count)
    {
        return header_size + padded_verb_size(verb_count) + 8 * point_count + 4 * weight_count;
    }

    void write_u32(std::uint8_t* at, std::uint64_t value)
    {
        auto const narrowed = static_cast<std::uint32_t>(value);
        std::memcpy(at, &narrowed, sizeof(narrowed));
    }

    // The caller must have checked that four bytes follow offset. The memcpy also works when the
    // input is not aligned for a u32.
    std::uint32_t read_u32(std::span<std::uint8_t const> bytes, std::size_t offset)
    {
        std::uint32_t value;
        std::memcpy(&value, bytes.data() + offset, sizeof(value));
        return value;
    }

    bool has_faithful_encoding(PathGeometry const& geometry)
    {
        constexpr std::size_t max_count = std::numeric_limits<std::uint32_t>::max();
        auto const weights = geometry.weights();
        return geometry.all_finite() && !geometry.is_empty() && geometry.verbs().size() <= max_count
            && geometry.points().size() <= max_count && weights.size() <= max_count
            && std::all_of(weights.begin(), weights.end(), is_valid_conic_weight);
    }

}

ak::Vector<std::uint8_t> encode(PathGeometry const& geometry)
{
    if (!has_faithful_encoding(geometry)) {
        ak::Vector<std::uint8_t> empty(header_size, 0);
        empty[0] = version;
        return empty;
    }
    auto const verbs = geometry.verbs();
    auto const points = geometry.points();
    auto const weights = geometry.weights();
    // The zero fill supplies the two reserved bytes and the padding after the verbs, both of which
    // decode requires to be zero.
    ak::Vector<std::uint8_t> bytes(total_size(verbs.size(), points.size(), weights.size()), 0);
    bytes[0] = version;
    bytes[1] = static_cast<std::uint8_t>(geometry.fill_rule());
    write_u32(&bytes[4], verbs.size());
    write_u32(&bytes[8], points.size());
    write_u32(&bytes[12], weights.size());
    auto* at = bytes.data() + header_size;
    std::memcpy(at, verbs.data(), verbs.size());
    at += padded_verb_size(verbs.size());
    if (!points.empty())
        std::memcpy(at, points.data(), points.size_bytes());
    at += points.size_bytes();
    if (!weights.empty())
        std::memcpy(at, weights.data(), weights.size_bytes());
    return bytes;
}

std::optional<PathGeometry> decode(std::span<std::uint8_t const> bytes)
{
    // The length test comes first, since the tests after it read header bytes.
    if (bytes.size() < header_size || bytes[0] != version || bytes[2] != 0 || bytes[3] != 0 || bytes[1] > 1)
        return {};
    std::uint64_t const verb_count = read_u32(bytes, 4);
    std::uint64_t const point_count = read_u32(bytes, 8);
    std::uint64_t const weight_count = read_u32(bytes, 12);
    // Every count is bounded by the input's own length before anything is
    // allocated.
    if (total_size(verb_count, point_count, weight_count) != bytes.size())
        return {};

    // The padding is 0 to 3 bytes long: 5 verbs leave 3 bytes to test. A non-zero one would be
    // lost when encoding again.
    auto const padding = bytes.subspan(header_size + verb_count, padded_verb_size(verb_count) - verb_count);
    if (std::any_of(padding.begin(), padding.end(), [](std::uint8_t byte) { return byte != 0; }))
        return {};
    auto const point_offset = header_size + padded_verb_size(verb_count);
    auto const weight_offset = point_offset + 8 * point_count;

    ak::Vector<float> weights(weight_count);
    if (weight_count != 0)
        std::memcpy(weights.data(), bytes.data() + weight_offset, 4 * weight_count);
    // try_from_parts compares only the number of weights, so their values have to be tested here.
    if (!std::all_of(weights.begin(), weights.end(), is_valid_conic_weight))
        return {};
    // Unknown verb bytes may pass through the enum for now, because its underlying type holds any
    // byte; count_verbs rejects them.
    ak::Vector<PathVerb> verbs(verb_count);
    if (verb_count != 0)
        std::memcpy(verbs.data(), bytes.data() + header_size, verb_count);
    ak::Vector<PointF> points(point_count);
    if (point_count != 0)
        std::memcpy(points.data(), bytes.data() + point_offset, 8 * point_count);
    // Checks the verbs' order and that they take exactly P points and W
    // weights.
    auto geometry = PathGeometry::try_from_parts(std::move(verbs), std::move(points), std::move(weights), static_cast<FillRule>(bytes[1]));
    if (!geometry || !geometry->all_finite())
        return {};
    return geometry;
}

}
