/*
 * Thin calls that hand a span to the ak_utf16 functions as a pointer and a count, with
 * append_utf16_as_utf8 combining two of them to convert just the well-formed prefix of its input.
 */
#include <AK/FFI/Utf16String.h>
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Utf16Text.h>

namespace ak {

bool validate_utf16(std::span<std::uint16_t const> units)
{
    return ak_utf16_validate(units.data(), units.size());
}

std::size_t valid_utf16_prefix_length(std::span<std::uint16_t const> units)
{
    std::size_t valid_length = 0;
    ak_utf16_validate_with_length(units.data(), units.size(), &valid_length);
    return valid_length;
}

std::size_t utf16_utf8_length(std::span<std::uint16_t const> units)
{
    return ak_utf16_utf8_length(units.data(), units.size());
}

std::size_t convert_utf16_to_utf8(std::span<std::uint16_t const> units, char* destination)
{
    return ak_utf16_to_utf8(units.data(), units.size(), destination);
}

std::size_t append_utf16_as_utf8(Vector<std::uint8_t>& destination, std::span<std::uint16_t const> units)
{
    std::size_t const valid_code_units = valid_utf16_prefix_length(units);
    if (valid_code_units > units.size())
        panic("assertion failed: valid_code_units <= string.len()");
    // Three bytes a unit bound every conversion: a pair takes four for two.
    std::size_t const old_size = destination.size();
    // Grows to the bound first, since the converter writes through a raw pointer, then cuts back
    // to what was written. With 10 bytes present and the units 0x41 0x20AC, the size goes to 16, 4
    // bytes are written and 14 remain.
    destination.resize(old_size + 3 * valid_code_units);
    std::size_t const written = convert_utf16_to_utf8(units.first(valid_code_units), reinterpret_cast<char*>(destination.data() + old_size));
    destination.resize(old_size + written);
    return valid_code_units;
}

}
