/*
 * Checks what a filter tree answers about itself in memory, without encoding it. Small builders
 * make trees with known geometry, and tables then compare `bounds` and `widened_bounds`, the
 * colour chain query and the flagged blur query with fixed answers. An absent input means the
 * source, so its bounds are the rectangle passed to the query. The first test covers the
 * conversion of raw enumeration values.
 */
#include "FilterTestHelpers.h"
#include <functional>
#include <gtest/gtest.h>
#include <limits>

using namespace gfx::filter;
using gfx::RectF;

namespace {

// For inputs that are present; the tables pass `nullptr` directly where a node should read the
// source.
FilterInput boxed(FilterOperation operation)
{
    return ak::make_box<FilterOperation>(std::move(operation));
}

// A leaf whose bounds are exactly the given rectangle, whatever rectangle the query passes in.
// That lets a case give each input of a node its own known bounds. The other Image fields do not
// affect the bounds.
FilterOperation image_at(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    return {Image{Gfx::ScalingMode{0}, 1, {}, {x, y, width, height}}};
}

// With a background of (0, 0, 2, 2) and a foreground of (5, 5, 2, 2), plain bounds depend on the
// operator: 17 gives an empty rectangle, 18 the foreground, 25 the background, 21 the empty
// intersection and 3 the union (0, 0, 7, 7). Widened bounds give that union for all of these
// except 17, which stays empty.
FilterOperation blend(std::uint32_t blend_operator, FilterOperation background, FilterOperation foreground)
{
    return {Blend{Gfx::CompositingAndBlendingOperator{blend_operator}, boxed(std::move(background)), boxed(std::move(foreground))}};
}

// The inputs overlap on purpose: background (0, 0, 4, 4), foreground (2, 2, 4, 4), intersection
// (2, 2, 2, 2), union (0, 0, 6, 6). The four results differ, so a case shows which one was chosen.
// `k1` alone gives the intersection, `k2` alone the foreground, `k3` alone the background, and
// `k2` with `k3` the union. A `k4` of 0.5 or NaN makes the result unbounded, because it adds to
// pixels outside both inputs.
FilterOperation arithmetic(float k1, float k2, float k3, float k4)
{
    return {Arithmetic{k1, k2, k3, k4, boxed(image_at(0, 0, 4, 4)), boxed(image_at(2, 2, 4, 4))}};
}

// Each slot a node or std::nullopt for an empty one.
template<typename... Slots>
FilterOperation merge_of(Slots... slots)
{
    // The fold over the comma operator pushes the slots in argument order. Wrapping each argument
    // in an optional lets nodes and `std::nullopt` be mixed in one call, and a call without
    // arguments gives a Merge without slots.
    Merge merge;
    (merge.slots.push_back(box_input(std::optional<FilterOperation>(std::move(slots)))), ...);
    return {std::move(merge)};
}

// Entries 15 to 19 are the alpha row. With the factor at 1 and the rest of the row at zero, output
// alpha is input alpha plus `constant`. At 0.1 transparent pixels become visible, so the filter is
// unbounded; at 0 or -1 they stay transparent and the bounds pass through.
FilterOperation color_matrix_with_alpha_constant(float constant)
{
    ColorMatrix matrix;
    matrix.matrix[18] = 1;
    matrix.matrix[19] = constant;
    return {std::move(matrix)};
}

// The first table is the alpha one, and its entry 0 is the alpha given to fully transparent
// pixels. The other entries are 255, so the answer has to come from entry 0: a value of 1 makes
// the result unbounded and 0 keeps the input's bounds.
FilterOperation transfer_with_alpha_zero(std::uint8_t value)
{
    auto table = ak::make_box<std::array<std::uint8_t, 256>>();
    table->fill(255);
    (*table)[0] = value;
    return {ComponentTransfer{std::move(table), nullptr, nullptr, nullptr, nullptr}};
}

// Turns an optional rectangle into text so that one comparison covers both states and a failure
// prints readable numbers. `std::to_string` keeps six decimals, so smaller differences do not
// count.
std::string describe(FilterBounds const& bounds)
{
    if (!bounds)
        return "unbounded";
    return "(" + std::to_string(bounds->x) + ", " + std::to_string(bounds->y) + ", " + std::to_string(bounds->width) + ", " + std::to_string(bounds->height) + ")";
}

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();
// No value means that the output may cover the whole plane. It is not the same as an empty
// rectangle, which means that nothing is drawn.
constexpr FilterBounds unbounded = std::nullopt;

}

// Out-of-range values do not all become the same marker: -1 for the four-valued and colour filter
// types, 0 for the blend operator, and 2 for the two-valued types. The cases sit on the last valid
// value, the one after it and the largest 32-bit value.
TEST(FilterEnumerations, RawValuesOutsideTheirRangeBecomeMarkers)
{
    struct Case {
        char const* name;
        std::int64_t (*convert)(std::uint32_t);
        std::uint32_t raw;
        std::int64_t expected;
    };
    // These lambdas capture nothing, so they convert to the function pointer in `Case`. Widening
    // to a signed 64-bit result lets -1 and the unsigned values share one expected type.
    auto const four = [](std::uint32_t raw) -> std::int64_t { return Gfx::four_valued_from_raw(raw); };
    auto const color_filter = [](std::uint32_t raw) -> std::int64_t { return Gfx::color_filter_type_from_raw(raw); };
    auto const blend_operator = [](std::uint32_t raw) -> std::int64_t { return Gfx::compositing_and_blending_operator_from_raw(raw); };
    auto const two = [](std::uint32_t raw) -> std::int64_t { return Gfx::two_valued_from_raw(raw); };
    auto constexpr top = std::numeric_limits<std::uint32_t>::max();
    Case const cases[] = {
        {"four", four, 0, 0},
        {"four", four, 3, 3},
        {"four", four, 4, -1},
        {"four", four, top, -1},
        {"color_filter", color_filter, 0, 0},
        {"color_filter", color_filter, 6, 6},
        {"color_filter", color_filter, 7, -1},
        {"color_filter", color_filter, top, -1},
        {"blend_operator", blend_operator, 0, 0},
        {"blend_operator", blend_operator, 1, 1},
        {"blend_operator", blend_operator, 30, 30},
        {"blend_operator", blend_operator, 31, 0},
        {"blend_operator", blend_operator, top, 0},
        {"two", two, 0, 0},
        {"two", two, 1, 1},
        {"two", two, 2, 2},
        {"two", two, top, 2},
    };
    for (auto const& c : cases)
        EXPECT_EQ(c.convert(c.raw), c.expected) << c.name << " " << c.raw;
}

// Plain bounds say where output can appear. Widened bounds may be larger, because they also take
// in inputs that a node reads without drawing them. Erode shows the difference: a radius of 5
// leaves the plain bounds of the square alone but widens it to (-5, -5, 20, 20).
TEST(FilterBounds, PlainAndWidened)
{
    // `input` is the rectangle of the source and reaches the result only through absent inputs.
    // `make` builds the tree when its case runs.
    struct Case {
        char const* name;
        std::function<FilterOperation()> make;
        RectF input;
        FilterBounds plain;
        FilterBounds widened;
    };
    RectF const square{0, 0, 10, 10};
    // Has no width but a position and a height that are not zero, so the cases can tell an empty
    // rectangle that is passed through or moved from one that is reset to zeros.
    RectF const empty{3, 4, 0, 5};
    // Growth is rounded up to whole units. Blur takes three deviations, so (2, 0.1) grows the
    // square by 6 and by 0.3 rounded to 1. A displacement scale of 3 grows by 1.5 rounded to 2,
    // and -1 by 0.5 rounded to 1. DropShadow (10, 0, 1) unites the square with its shadow (7, -3,
    // 16, 16), giving (0, -3, 23, 16). Compose applies its second argument first: the blur gives
    // (-3, -3, 16, 16) and the offset moves that to x = 2. A Merge without slots is empty, while
    // an empty slot counts as the source.
    Case const cases[] = {
        {"Blur (2, 0.1)", [] { return FilterOperation::blur(2, 0.1f, std::nullopt); }, square, RectF{-6, -1, 22, 12}, RectF{-6, -1, 22, 12}},
        {"Blur of a negative and a NaN deviation", [] { return FilterOperation::blur(-3, not_a_number, std::nullopt); }, square, square, square},
        {"Blur of an empty rectangle", [] { return FilterOperation::blur(2, 2, std::nullopt); }, empty, empty, empty},
        {"Dilate (1.5, 0)", [] { return FilterOperation{Dilate{1.5f, 0, nullptr}}; }, square, RectF{-2, 0, 14, 10}, RectF{-2, 0, 14, 10}},
        {"Dilate of an empty rectangle", [] { return FilterOperation{Dilate{1, 1, nullptr}}; }, empty, empty, empty},
        {"Erode 5", [] { return FilterOperation{Erode{5, 5, nullptr}}; }, square, square, RectF{-5, -5, 20, 20}},
        {"Offset", [] { return FilterOperation{Offset{3, -4, nullptr}}; }, square, RectF{3, -4, 10, 10}, RectF{3, -4, 10, 10}},
        {"Offset of an empty rectangle", [] { return FilterOperation{Offset{1, 1, nullptr}}; }, empty, RectF{4, 5, 0, 5}, RectF{4, 5, 0, 5}},
        {"Offset of an unbounded input", [] { return FilterOperation{Offset{1, 1, boxed({Flood{}})}}; }, square, unbounded, unbounded},
        {"DropShadow (10, 0, 1)", [] { return FilterOperation::drop_shadow(10, 0, 1, 0, std::nullopt); }, square, RectF{0, -3, 23, 16}, RectF{0, -3, 23, 16}},
        {"DropShadow of a NaN deviation", [] { return FilterOperation::drop_shadow(-5, 5, not_a_number, 0, std::nullopt); }, square, RectF{-5, 0, 15, 15}, RectF{-5, 0, 15, 15}},
        {"DropShadow of an empty rectangle", [] { return FilterOperation::drop_shadow(1, 2, 1, 0, std::nullopt); }, empty, RectF{4, 6, 0, 5}, RectF{4, 6, 0, 5}},
        {"DisplacementMap scale 3", [] { return FilterOperation{DisplacementMap{3, {}, {}, nullptr, boxed(image_at(20, 20, 5, 5))}}; }, square, RectF{-2, -2, 14, 14}, RectF{-2, -2, 27, 27}},
        {"DisplacementMap of an empty rectangle", [] { return FilterOperation{DisplacementMap{3, {}, {}, nullptr, nullptr}}; }, empty, empty, empty},
        {"DisplacementMap with an unbounded map", [] { return FilterOperation{DisplacementMap{-1, {}, {}, nullptr, boxed({Flood{}})}}; }, square, RectF{-1, -1, 12, 12}, unbounded},
        {"Flood", [] { return FilterOperation{Flood{1, 1}}; }, square, unbounded, unbounded},
        {"Turbulence", [] { return FilterOperation{Turbulence{}}; }, square, unbounded, unbounded},
        {"Image", [] { return image_at(-1, 2, 30, 40); }, square, RectF{-1, 2, 30, 40}, RectF{-1, 2, 30, 40}},
        {"colour steps pass bounds through", [] { return FilterOperation::color_filter({}, 1, FilterOperation{ScalarColorA{1, boxed(FilterOperation::scalar_color_b(1, FilterOperation{ColorSpaceConversion{{}, {}, boxed(image_at(1, 1, 2, 2))}}))}}); }, square, RectF{1, 1, 2, 2}, RectF{1, 1, 2, 2}},
        {"ColorMatrix alpha constant 0.1", [] { return color_matrix_with_alpha_constant(0.1f); }, square, unbounded, unbounded},
        {"ColorMatrix alpha constant 0", [] { return color_matrix_with_alpha_constant(0); }, square, square, square},
        {"ColorMatrix alpha constant -1", [] { return color_matrix_with_alpha_constant(-1); }, square, square, square},
        {"ComponentTransfer lifting transparent alpha", [] { return transfer_with_alpha_zero(1); }, square, unbounded, unbounded},
        {"ComponentTransfer keeping transparent alpha", [] { return transfer_with_alpha_zero(0); }, square, square, square},
        {"Compose", [] { return FilterOperation::compose(FilterOperation{Offset{5, 0, nullptr}}, FilterOperation::blur(1, 1, std::nullopt)); }, square, RectF{2, -3, 16, 16}, RectF{2, -3, 16, 16}},
        {"Blend 21 of disjoint inputs", [] { return blend(21, image_at(0, 0, 2, 2), image_at(5, 5, 2, 2)); }, square, RectF{0, 0, 0, 0}, RectF{0, 0, 7, 7}},
        {"Blend 22 of overlapping inputs", [] { return blend(22, image_at(0, 0, 4, 4), image_at(2, 1, 4, 4)); }, square, RectF{2, 1, 2, 3}, RectF{0, 0, 6, 5}},
        {"Blend 21 over an unbounded background", [] { return blend(21, FilterOperation{Flood{}}, image_at(5, 5, 2, 2)); }, square, RectF{5, 5, 2, 2}, unbounded},
        {"Blend 17", [] { return blend(17, image_at(0, 0, 2, 2), image_at(5, 5, 2, 2)); }, square, RectF{0, 0, 0, 0}, RectF{0, 0, 0, 0}},
        {"Blend 18", [] { return blend(18, image_at(0, 0, 2, 2), image_at(5, 5, 2, 2)); }, square, RectF{5, 5, 2, 2}, RectF{0, 0, 7, 7}},
        {"Blend 25", [] { return blend(25, image_at(0, 0, 2, 2), image_at(5, 5, 2, 2)); }, square, RectF{0, 0, 2, 2}, RectF{0, 0, 7, 7}},
        {"Blend 3", [] { return blend(3, image_at(0, 0, 2, 2), image_at(5, 5, 2, 2)); }, square, RectF{0, 0, 7, 7}, RectF{0, 0, 7, 7}},
        {"Blend 3 with an empty foreground", [] { return blend(3, image_at(0, 0, 2, 2), image_at(5, 5, 0, 2)); }, square, RectF{0, 0, 2, 2}, RectF{0, 0, 2, 2}},
        {"Blend 3 over the source", [] { return FilterOperation{Blend{Gfx::CompositingAndBlendingOperator{3}, nullptr, boxed(image_at(20, 0, 1, 1))}}; }, square, RectF{0, 0, 21, 10}, RectF{0, 0, 21, 10}},
        {"Arithmetic k4 0.5", [] { return arithmetic(1, 1, 1, 0.5f); }, square, unbounded, unbounded},
        {"Arithmetic k4 NaN", [] { return arithmetic(0, 0, 0, not_a_number); }, square, unbounded, unbounded},
        {"Arithmetic without terms", [] { return arithmetic(0, 0, 0, 0); }, square, RectF{0, 0, 0, 0}, RectF{0, 0, 0, 0}},
        {"Arithmetic k1 only", [] { return arithmetic(1, 0, 0, 0); }, square, RectF{2, 2, 2, 2}, RectF{0, 0, 6, 6}},
        {"Arithmetic k2 only", [] { return arithmetic(0, 1, 0, 0); }, square, RectF{2, 2, 4, 4}, RectF{0, 0, 6, 6}},
        {"Arithmetic k3 only", [] { return arithmetic(0, 0, -1, 0); }, square, RectF{0, 0, 4, 4}, RectF{0, 0, 6, 6}},
        {"Arithmetic k2 and k3", [] { return arithmetic(0, 1, 1, 0); }, square, RectF{0, 0, 6, 6}, RectF{0, 0, 6, 6}},
        {"Merge without slots", [] { return merge_of(); }, square, RectF{0, 0, 0, 0}, RectF{0, 0, 0, 0}},
        {"Merge with an empty slot", [] { return merge_of(std::nullopt); }, square, square, square},
        {"Merge of two images and an empty one", [] { return merge_of(image_at(20, 20, 1, 1), image_at(-1, -1, 1, 1), image_at(50, 50, 0, 0)); }, square, RectF{-1, -1, 22, 22}, RectF{-1, -1, 22, 22}},
        {"Merge of empty images", [] { return merge_of(image_at(20, 20, 0, 1)); }, square, RectF{0, 0, 0, 0}, RectF{0, 0, 0, 0}},
        {"Merge with an unbounded slot", [] { return merge_of(std::nullopt, FilterOperation{Flood{}}); }, square, unbounded, unbounded},
    };
    // One tree answers both queries, so a case compares two views of the same nodes. The case name
    // is printed on failure because the rectangles alone do not identify the row.
    for (auto const& test_case : cases) {
        auto const operation = test_case.make();
        EXPECT_EQ(describe(operation.bounds(test_case.input)), describe(test_case.plain)) << test_case.name;
        EXPECT_EQ(describe(operation.widened_bounds(test_case.input)), describe(test_case.widened)) << test_case.name;
    }
}

// The query is phrased negatively: false means that the tree consists of simple colour steps down
// to the source, and true that some node breaks the chain.
TEST(FilterQueries, SimpleColorChains)
{
    struct Case {
        char const* name;
        std::function<FilterOperation()> make;
        bool expected;
    };
    // The `[=]` cases copy this lambda into their own callable, and each call then builds a new
    // Offset.
    auto offset = [] { return FilterOperation{Offset{1, 1, nullptr}}; };
    // A node of another kind counts wherever it sits: above the colour steps, below them or
    // several levels down. ColorMatrix and ComponentTransfer also change colours, yet they answer
    // true even directly over the source. A Compose is a chain only if both of its sides are, and
    // it may itself be a link in a longer chain.
    Case const cases[] = {
        {"ColorFilter over ScalarColorA over the source", [] { return FilterOperation::color_filter({}, 1, FilterOperation{ScalarColorA{1, nullptr}}); }, false},
        {"ColorSpaceConversion from the source", [] { return FilterOperation{ColorSpaceConversion{}}; }, false},
        {"ColorFilter over an Offset", [=] { return FilterOperation::color_filter({}, 1, offset()); }, true},
        {"Offset over a ColorFilter", [] { return FilterOperation{Offset{0, 0, boxed(FilterOperation::color_filter({}, 1, std::nullopt))}}; }, true},
        {"an Offset deep in the chain", [=] { return FilterOperation::scalar_color_b(1, FilterOperation::scalar_color_b(1, FilterOperation::color_filter({}, 1, offset()))); }, true},
        {"ColorMatrix", [] { return FilterOperation{ColorMatrix{}}; }, true},
        {"ComponentTransfer", [] { return FilterOperation{ComponentTransfer{}}; }, true},
        {"Compose of two chains", [] { return FilterOperation::compose(FilterOperation{ScalarColorA{}}, FilterOperation::color_filter({}, 1, std::nullopt)); }, false},
        {"Compose with a non-colour outer side", [=] { return FilterOperation::compose(offset(), FilterOperation{ScalarColorA{}}); }, true},
        {"Compose with a non-colour inner side", [=] { return FilterOperation::compose(FilterOperation{ScalarColorA{}}, offset()); }, true},
        {"a chain over a Compose of chains", [] { return FilterOperation::scalar_color_b(1, FilterOperation::compose(FilterOperation{ScalarColorA{}}, FilterOperation{ScalarColorA{}})); }, false},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(test_case.make().is_not_simple_color_chain(), test_case.expected) << test_case.name;
}

// The search must reach every input a node can have, so the flagged blur is placed in a different
// position from case to case. A traversal that forgets one input of a two-input node would fail a
// single row here.
TEST(FilterQueries, FlaggedBlurAnywhereInTheTree)
{
    struct Case {
        char const* name;
        std::function<FilterOperation()> make;
        bool expected;
    };
    auto flagged = [] { return FilterOperation::flagged_blur(1, 1, std::nullopt); };
    // A plain Blur does not end the search, since its own input may be flagged. The Merge cases
    // start with an empty slot, which has to be passed over without being followed. Image has no
    // inputs and so answers false at once.
    Case const cases[] = {
        {"plain Blur", [] { return FilterOperation::blur(1, 1, std::nullopt); }, false},
        {"flagged Blur", flagged, true},
        {"plain Blur over a flagged one", [=] { return FilterOperation::blur(1, 1, flagged()); }, true},
        {"in a Merge slot", [=] { return merge_of(std::nullopt, FilterOperation{Flood{}}, flagged()); }, true},
        {"Merge without one", [] { return merge_of(std::nullopt, FilterOperation{Flood{}}); }, false},
        {"Compose inner side", [=] { return FilterOperation::compose(FilterOperation{Flood{}}, flagged()); }, true},
        {"Arithmetic foreground", [=] { return FilterOperation{Arithmetic{0, 0, 0, 0, nullptr, boxed(flagged())}}; }, true},
        {"Blend background", [=] { return FilterOperation{Blend{Gfx::CompositingAndBlendingOperator{1}, boxed(flagged()), nullptr}}; }, true},
        {"DisplacementMap map", [=] { return FilterOperation{DisplacementMap{0, {}, {}, nullptr, boxed(flagged())}}; }, true},
        {"DropShadow input", [=] { return FilterOperation::drop_shadow(0, 0, 0, 0, flagged()); }, true},
        {"Image", [] { return image_at(0, 0, 1, 1); }, false},
    };
    for (auto const& test_case : cases)
        EXPECT_EQ(test_case.make().contains_flagged_blur(), test_case.expected) << test_case.name;
}
