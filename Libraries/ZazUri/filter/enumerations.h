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

}
