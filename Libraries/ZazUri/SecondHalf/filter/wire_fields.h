/*
 * Reads single fields off the wire and turns them into enumerators or booleans. A reader takes one
 * fixed-width number from the decoder, returns early through WIRE_TRY when that read fails, and
 * casts only after the value has passed its range check, so no out-of-range enumerator reaches a
 * caller.
 */
#pragma once

// The checked reads that the filter decoder and the walker over an encoding
// share.

#include <LibIPC/Wire/Decoder.h>
#include <ZazUri/SecondHalf/filter/encoding.h>
#include <ZazUri/SecondHalf/filter/enumerations.h>

namespace gfx::filter::wire_fields {

inline wire::DecodeResult<Gfx::FilterOperationType> read_kind(wire::Decoder& decoder, unsigned depth)
{
    // Tested before a byte is read. A depth equal to max_nesting_depth still passes; one more
    // fails.
    if (depth > max_nesting_depth)
        return wire::DecodeError::invalid_value("filter nesting depth");
    auto const kind = WIRE_TRY(decoder.read_number<std::uint8_t>());
    if (kind >= Gfx::filter_operation_type_count)
        return wire::DecodeError::invalid_value("Gfx::FilterOperationType");
    return static_cast<Gfx::FilterOperationType>(kind);
}

// A presence byte or a flag.
inline wire::DecodeResult<bool> read_bool(wire::Decoder& decoder)
{
    auto const byte = WIRE_TRY(decoder.read_number<std::uint8_t>());
    // A byte such as 2 is an error, not true.
    if (byte > 1)
        return wire::DecodeError::invalid_bool(byte);
    return byte == 1;
}

// A u32 enumeration whose valid values are first to last.
template<typename Enumeration>
wire::DecodeResult<Enumeration> read_enumeration(wire::Decoder& decoder, std::uint32_t first, std::uint32_t last, std::string_view type_name)
{
    auto const value = WIRE_TRY(decoder.read_number<std::uint32_t>());
    if (value < first || value > last)
        return wire::DecodeError::invalid_value(type_name);
    return static_cast<Enumeration>(value);
}

inline wire::DecodeResult<Gfx::ColorFilterType> read_color_filter_type(wire::Decoder& decoder)
{
    // Both bounds are inclusive: 6 is accepted and 7 fails.
    return read_enumeration<Gfx::ColorFilterType>(decoder, 0, 6, "Gfx::ColorFilterType");
}

inline wire::DecodeResult<Gfx::InterpolationColorSpace> read_interpolation_color_space(wire::Decoder& decoder)
{
    return read_enumeration<Gfx::InterpolationColorSpace>(decoder, 0, 1, "Gfx::InterpolationColorSpace");
}

}
