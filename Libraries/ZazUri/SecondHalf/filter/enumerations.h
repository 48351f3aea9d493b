#pragma once

// The enumerations that filter nodes carry. The painting side gives their
// values meaning; this library needs only the kinds and the valid ranges.

#include <cstdint>

namespace Gfx {

enum class FilterOperationType : std::uint8_t {
    Arithmetic,
    Compose,
    Blend,
    Flood,
    DisplacementMap,
    DropShadow,
    Blur,
    ColorFilter,
    ColorMatrix,
    ComponentTransfer,
    ScalarColorA,
    ScalarColorB,
    Image,
    Merge,
    Offset,
    Erode,
    Dilate,
    Turbulence,
    ColorSpaceConversion,
};

constexpr unsigned filter_operation_type_count = 19;

// 1 to 30; 0 is not a value.
enum class CompositingAndBlendingOperator : std::uint32_t {};
// 0 to 6.
enum class ColorFilterType : std::uint32_t {};
// 0 and 1.
enum class InterpolationColorSpace : std::uint32_t {};
// 0 to 3.
enum class ChannelSelector : std::uint32_t {};
// 0 and 1.
enum class TurbulenceType : std::uint32_t {};
// 0 to 3.
enum class ScalingMode : std::uint32_t {};

// A raw value as an enumerator of its range, or a marker that it lies
// outside. 0 to 3 (ChannelSelector, ScalingMode), else -1.
constexpr std::int32_t four_valued_from_raw(std::uint32_t raw)
{
    return raw <= 3 ? static_cast<std::int32_t>(raw) : -1;
}

// 0 to 6 (ColorFilterType), else -1.
constexpr std::int32_t color_filter_type_from_raw(std::uint32_t raw)
{
    return raw <= 6 ? static_cast<std::int32_t>(raw) : -1;
}

// 1 to 30, else 0, which names no operator.
constexpr std::uint32_t compositing_and_blending_operator_from_raw(std::uint32_t raw)
{
    return raw >= 1 && raw <= 30 ? raw : 0;
}

// 0 or 1 (InterpolationColorSpace, TurbulenceType), else 2 for no value.
constexpr std::uint32_t two_valued_from_raw(std::uint32_t raw)
{
    return raw <= 1 ? raw : 2;
}

}
