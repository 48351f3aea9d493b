/*
 * Builds filter trees and inspects them. The factories take children by value and move them into
 * boxes, so a parent owns its whole subtree and an absent child becomes a null box. Both queries
 * rely on that: null ends a path at the source image, and neither changes the tree. The colour
 * chain query loops along a single path where it can, while the blur query recurses into the
 * inputs of each kind until it finds a match.
 */
#include <ZazUri/SecondHalf/filter/filter_operation.h>
#include <algorithm>
#include <type_traits>

namespace gfx::filter {

FilterInput box_input(std::optional<FilterOperation> input)
{
    if (!input)
        return nullptr;
    return ak::make_box<FilterOperation>(std::move(*input));
}

FilterOperation FilterOperation::compose(FilterOperation outer, FilterOperation inner)
{
    // Both boxes are filled here, which lets is_not_simple_color_chain dereference them with no
    // null test.
    return {Compose{ak::make_box<FilterOperation>(std::move(outer)), ak::make_box<FilterOperation>(std::move(inner))}};
}

FilterOperation FilterOperation::blur(float std_deviation_x, float std_deviation_y, std::optional<FilterOperation> input)
{
    return {Blur{std_deviation_x, std_deviation_y, false, box_input(std::move(input))}};
}

FilterOperation FilterOperation::flagged_blur(float std_deviation_x, float std_deviation_y, std::optional<FilterOperation> input)
{
    // The flag is the only difference from blur, and contains_flagged_blur looks for it.
    return {Blur{std_deviation_x, std_deviation_y, true, box_input(std::move(input))}};
}

FilterOperation FilterOperation::drop_shadow(float offset_x, float offset_y, float std_deviation, std::uint32_t color, std::optional<FilterOperation> input)
{
    return {DropShadow{offset_x, offset_y, std_deviation, color, box_input(std::move(input))}};
}

FilterOperation FilterOperation::color_filter(Gfx::ColorFilterType filter_type, float amount, std::optional<FilterOperation> input)
{
    return {ColorFilter{filter_type, amount, box_input(std::move(input))}};
}

FilterOperation FilterOperation::scalar_color_b(float value, std::optional<FilterOperation> input)
{
    return {ScalarColorB{value, box_input(std::move(input))}};
}

namespace {

    // The input of a per-pixel colour step, or nothing for any other kind.
    std::optional<FilterInput const*> color_step_input(FilterOperation::Node const& node)
    {
        if (auto const* step = std::get_if<ColorFilter>(&node))
            return &step->input;
        if (auto const* step = std::get_if<ColorSpaceConversion>(&node))
            return &step->input;
        if (auto const* step = std::get_if<ScalarColorA>(&node))
            return &step->input;
        if (auto const* step = std::get_if<ScalarColorB>(&node))
            return &step->input;
        // Distinct from a pointer to a null box: nothing means the node is not a colour step, a
        // null box means a colour step applied to the source image.
        return std::nullopt;
    }

}

bool FilterOperation::is_not_simple_color_chain() const
{
    FilterOperation const* operation = this;
    while (true) {
        if (auto const* compose = std::get_if<Compose>(&operation->node)) {
            // Only the outer side recurses; the inner side continues the loop, so call depth grows
            // with outer nesting alone. With a colour filter outside and a blur inside, the outer
            // answers false, then the next round meets the blur and answers true.
            if (compose->outer->is_not_simple_color_chain())
                return true;
            operation = compose->inner.get();
            continue;
        }
        auto const input = color_step_input(operation->node);
        if (!input)
            return true;
        // The first star opens the optional, the second reaches the box.
        if (!**input)
            return false;
        operation = (*input)->get();
    }
}

namespace {

    bool contains_flagged_blur_in(FilterInput const& input) { return input && input->contains_flagged_blur(); }

}

bool FilterOperation::contains_flagged_blur() const
{
    return std::visit(
        [](auto const& operation) {
            using Kind = std::decay_t<decltype(operation)>;
            if constexpr (std::is_same_v<Kind, Blur>) {
                return operation.flag || contains_flagged_blur_in(operation.input);
            } else if constexpr (std::is_same_v<Kind, Merge>) {
                return std::any_of(operation.slots.begin(), operation.slots.end(), contains_flagged_blur_in);
            } else if constexpr (OneOf<Kind, Arithmetic, Blend>) {
                return contains_flagged_blur_in(operation.background) || contains_flagged_blur_in(operation.foreground);
            } else if constexpr (std::is_same_v<Kind, Compose>) {
                return contains_flagged_blur_in(operation.outer) || contains_flagged_blur_in(operation.inner);
            } else if constexpr (std::is_same_v<Kind, DisplacementMap>) {
                return contains_flagged_blur_in(operation.color_input) || contains_flagged_blur_in(operation.displacement_input);
            } else if constexpr (requires { operation.input; }) {
                // Catches the remaining kinds by their field name. A new kind whose inputs are
                // named otherwise needs its own branch, or it falls through to false unexamined.
                return contains_flagged_blur_in(operation.input);
            } else {
                return false;
            }
        },
        node);
}

}
