#pragma once

// An image filter as a tree of operations. Each node is one operation whose
// inputs are further nodes, each in its own allocation and owned by its
// parent; an absent input stands for the source image the filter applies to.
// Painting is the other side's business: this module builds, carries and
// inspects trees, and computes how a filter maps its input's bounds.

#include <AK/SecondHalf/Box.h>
#include <LibIPC/Wire/Decoder.h>
#include <LibIPC/Wire/Encoder.h>
#include <ZazUri/SecondHalf/filter/enumerations.h>
#include <ZazUri/SecondHalf/geometry/geometry.h>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <variant>

namespace gfx::filter {

struct FilterOperation;

// Null is the source image.
using FilterInput = ak::Box<FilterOperation>;
// Maps an 8-bit channel value to a new one; null leaves the channel alone.
using TransferTable = ak::Box<std::array<std::uint8_t, 256>>;

// k1 · foreground · background + k2 · foreground + k3 · background + k4.
struct Arithmetic {
    float k1{0};
    float k2{0};
    float k3{0};
    float k4{0};
    FilterInput background;
    FilterInput foreground;
};

// Both inputs are always present.
struct Compose {
    FilterInput outer;
    FilterInput inner;
};

struct Blend {
    // The operator; named apart from the keyword.
    Gfx::CompositingAndBlendingOperator blend_operator{1};
    FilterInput background;
    FilterInput foreground;
};

struct Flood {
    std::uint32_t color{0};
    float opacity{0};
};

struct DisplacementMap {
    float scale{0};
    Gfx::ChannelSelector x_channel{};
    Gfx::ChannelSelector y_channel{};
    FilterInput color_input;
    FilterInput displacement_input;
};

struct DropShadow {
    float offset_x{0};
    float offset_y{0};
    float std_deviation{0};
    std::uint32_t color{0};
    FilterInput input;
};

struct Blur {
    float std_deviation_x{0};
    float std_deviation_y{0};
    bool flag{false};
    FilterInput input;
};

struct ColorFilter {
    Gfx::ColorFilterType filter_type{};
    float amount{0};
    FilterInput input;
};

// Four rows (red, green, blue, alpha) of five coefficients; the fifth column
// is the constant term.
struct ColorMatrix {
    std::array<float, 20> matrix{};
    FilterInput input;
};

struct ComponentTransfer {
    TransferTable alpha_table;
    TransferTable red_table;
    TransferTable green_table;
    TransferTable blue_table;
    FilterInput input;
};

struct ScalarColorA {
    float value{0};
    FilterInput input;
};

struct ScalarColorB {
    float value{0};
    FilterInput input;
};

// An image known to the painting side, by its id.
struct Image {
    Gfx::ScalingMode scaling_mode{};
    std::uint64_t image_id{0};
    RectI source_rect;
    RectI destination_rect;
};

// An empty slot (null) is the source image.
struct Merge {
    ak::Vector<FilterInput> slots;
};

struct Offset {
    float dx{0};
    float dy{0};
    FilterInput input;
};

struct Erode {
    float radius_x{0};
    float radius_y{0};
    FilterInput input;
};

struct Dilate {
    float radius_x{0};
    float radius_y{0};
    FilterInput input;
};

struct Turbulence {
    float base_frequency_x{0};
    float base_frequency_y{0};
    std::uint32_t octaves{0};
    float seed{0};
    std::int32_t tile_width{0};
    std::int32_t tile_height{0};
    Gfx::TurbulenceType turbulence_type{};
};

struct ColorSpaceConversion {
    Gfx::InterpolationColorSpace from{};
    Gfx::InterpolationColorSpace to{};
    FilterInput input;
};

// For code that treats several kinds alike.
template<typename Kind, typename... Kinds>
concept OneOf = (std::is_same_v<Kind, Kinds> || ...);

// Nothing is an unbounded output.
using FilterBounds = std::optional<RectF>;

struct FilterOperation {
    // In the order of Gfx::FilterOperationType, so that the index is the kind.
    using Node = std::variant<Arithmetic, Compose, Blend, Flood, DisplacementMap, DropShadow, Blur, ColorFilter, ColorMatrix,
        ComponentTransfer, ScalarColorA, ScalarColorB, Image, Merge, Offset, Erode, Dilate, Turbulence, ColorSpaceConversion>;

    static FilterOperation compose(FilterOperation outer, FilterOperation inner);
    static FilterOperation blur(float std_deviation_x, float std_deviation_y, std::optional<FilterOperation> input);
    static FilterOperation flagged_blur(float std_deviation_x, float std_deviation_y, std::optional<FilterOperation> input);
    static FilterOperation drop_shadow(float offset_x, float offset_y, float std_deviation, std::uint32_t color, std::optional<FilterOperation> input);
    static FilterOperation color_filter(Gfx::ColorFilterType, float amount, std::optional<FilterOperation> input);
    static FilterOperation scalar_color_b(float value, std::optional<FilterOperation> input);

    Gfx::FilterOperationType kind() const { return static_cast<Gfx::FilterOperationType>(node.index()); }

    // False exactly for a chain of per-pixel colour steps that starts from the
    // source image.
    bool is_not_simple_color_chain() const;
    bool contains_flagged_blur() const;

    // The output's bounds when the source image covers the rectangle; nothing
    // when the output is unbounded. The widened form also counts what some
    // operations may draw outside their plain bounds.
    FilterBounds bounds(RectF) const;
    FilterBounds widened_bounds(RectF) const;

    // Fails only for a Merge of 2^32 or more slots.
    wire::EncodeResult encode(wire::Encoder&) const;
    ak::Vector<std::uint8_t> encode_to_bytes() const;
    static wire::DecodeResult<FilterOperation> decode(wire::Decoder&);
    // Nothing when the bytes do not decode or bytes remain after the node.
    static std::optional<FilterOperation> decode_from_bytes(std::span<std::uint8_t const>);

    Node node;
};

// Moves the node into its own allocation; nothing gives the source image.
FilterInput box_input(std::optional<FilterOperation>);

}
