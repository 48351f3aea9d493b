// How a filter maps the bounds of its source image to the bounds of its
// output. Plain bounds hold what the filter draws; widened bounds also hold
// what an operation may draw beyond them where its inputs reach further (an
// erosion's edge, a displacement's source, a blend outside its plain rule).

#include <ZazUri/SecondHalf/filter/filter_operation.h>
#include <cmath>

namespace gfx::filter {

namespace {

    // Known to be empty, unlike std::nullopt, which stands for unbounded throughout these
    // functions.
    constexpr RectF zero_rect{0, 0, 0, 0};

    // Grows a finite, non-empty rectangle by a on each side horizontally and
    // by b vertically.
    FilterBounds inflated(FilterBounds bounds, float a, float b)
    {
        // Growing an empty rectangle would give it an area although there is nothing to spread.
        // Otherwise a 10 by 10 rectangle at the origin, grown by 3 and 2, becomes {-3, -2, 16,
        // 14}.
        if (!bounds || bounds->is_empty())
            return bounds;
        return RectF{bounds->x - a, bounds->y - b, bounds->width + 2 * a, bounds->height + 2 * b};
    }

    FilterBounds moved(FilterBounds bounds, float dx, float dy)
    {
        if (!bounds)
            return bounds;
        return RectF{bounds->x + dx, bounds->y + dy, bounds->width, bounds->height};
    }

    // The reach of a kernel of the given extent, in whole pixels; a negative
    // or NaN extent reaches nowhere.
    float reach(float extent) { return std::ceil(std::fmax(extent, 0.0f)); }

    // Callers leave out empty rectangles first, since even the corner of an empty one would
    // stretch the result. {0, 0, 10, 10} and {20, 5, 10, 10} give {0, 0, 30, 15}.
    RectF united(RectF a, RectF b)
    {
        float const left = std::fmin(a.x, b.x);
        float const top = std::fmin(a.y, b.y);
        float const right = std::fmax(a.x + a.width, b.x + b.width);
        float const bottom = std::fmax(a.y + a.height, b.y + b.height);
        return {left, top, right - left, bottom - top};
    }

    // Empty sides are left out.
    FilterBounds union_rule(FilterBounds foreground, FilterBounds background)
    {
        // One unbounded side makes the union unbounded, even when the other is empty, so this test
        // comes first.
        if (!foreground || !background)
            return std::nullopt;
        if (foreground->is_empty())
            return background;
        if (background->is_empty())
            return foreground;
        return united(*foreground, *background);
    }

    // An unbounded side leaves the other; an overlap without area is the zero
    // rectangle.
    FilterBounds intersection_rule(FilterBounds foreground, FilterBounds background)
    {
        if (!foreground)
            return background;
        if (!background)
            return foreground;
        float const left = std::fmax(foreground->x, background->x);
        float const top = std::fmax(foreground->y, background->y);
        float const right = std::fmin(foreground->x + foreground->width, background->x + background->width);
        float const bottom = std::fmin(foreground->y + foreground->height, background->y + background->height);
        // The negated comparisons also send a NaN edge to the zero rectangle; rectangles that
        // merely touch end here as well.
        if (!(right > left) || !(bottom > top))
            return zero_rect;
        return RectF{left, top, right - left, bottom - top};
    }

    // Which of its two inputs bound an operation's output. arithmetic_rule and blend_rule choose
    // the rule, and combine applies it.
    enum class Rule {
        Empty,
        Intersection,
        Foreground,
        Background,
        Union,
    };

    FilterBounds combine(Rule rule, FilterBounds foreground, FilterBounds background)
    {
        switch (rule) {
        case Rule::Empty:
            return zero_rect;
        case Rule::Intersection:
            return intersection_rule(foreground, background);
        case Rule::Foreground:
            return foreground;
        case Rule::Background:
            return background;
        case Rule::Union:
            return union_rule(foreground, background);
        }
        // Reached only by a value outside the enumeration; unbounded is the answer that leaves
        // nothing out.
        return std::nullopt;
    }

    // Works out from the nonzero factors where the result can be visible; std::nullopt means
    // everywhere. With only k1 set, the product vanishes where either input is transparent, so the
    // intersection is enough. With only k2 set, it is the foreground.
    std::optional<Rule> arithmetic_rule(Arithmetic const& operation, bool widen)
    {
        // A constant term colours every pixel.
        if (operation.k4 != 0)
            return std::nullopt;
        bool const uses_product = operation.k1 != 0;
        bool const uses_foreground = operation.k2 != 0;
        bool const uses_background = operation.k3 != 0;
        if (!uses_product && !uses_foreground && !uses_background)
            return Rule::Empty;
        // Widened bounds take the union as soon as one term is in use. In the plain case a product
        // needs no room of its own beside a foreground or background term, because it lies within
        // both.
        if (widen || (uses_foreground && uses_background))
            return Rule::Union;
        if (uses_foreground)
            return Rule::Foreground;
        if (uses_background)
            return Rule::Background;
        return Rule::Intersection;
    }

    // Operators not listed fall to the union, the widest rule. Widening turns the narrower rules
    // into the union too, except for 17, which stays empty.
    Rule blend_rule(Gfx::CompositingAndBlendingOperator blend_operator, bool widen)
    {
        switch (static_cast<std::uint32_t>(blend_operator)) {
        case 17:
            return Rule::Empty;
        case 18:
        case 23:
        case 26:
            return widen ? Rule::Union : Rule::Foreground;
        case 21:
        case 22:
            return widen ? Rule::Union : Rule::Intersection;
        case 24:
        case 25:
            return widen ? Rule::Union : Rule::Background;
        default:
            return Rule::Union;
        }
    }

    // Walks the filter tree and returns the bounds of each node's output, given the bounds of the
    // source image. The widen flag is fixed for the whole walk, so nested nodes follow the same
    // rules as the root.
    class BoundsComputation {
    public:
        explicit BoundsComputation(bool widen)
            : m_widen(widen)
        {
        }

        FilterBounds of(FilterOperation const& operation, FilterBounds input) const
        {
            // Overload resolution picks the of_kind for the node, so a kind without one fails to
            // compile here.
            return std::visit([&](auto const& kind) { return of_kind(kind, input); }, operation.node);
        }

    private:
        // A missing child stands for the source image, whose bounds were handed in.
        FilterBounds of_input(FilterInput const& child, FilterBounds input) const { return child ? of(*child, input) : input; }

        template<OneOf<ColorFilter, ColorSpaceConversion, ScalarColorA, ScalarColorB> ColorStep>
        FilterBounds of_kind(ColorStep const& step, FilterBounds input) const
        {
            return of_input(step.input, input);
        }

        FilterBounds of_kind(ColorMatrix const& operation, FilterBounds input) const
        {
            // A positive constant alpha term makes every transparent pixel
            // visible.
            if (operation.matrix[19] > 0)
                return std::nullopt;
            return of_input(operation.input, input);
        }

        FilterBounds of_kind(ComponentTransfer const& operation, FilterBounds input) const
        {
            // Entry 0 is what a fully transparent pixel's alpha turns into; anything but 0 there
            // makes the whole plane visible. A missing table leaves alpha alone.
            if (operation.alpha_table && (*operation.alpha_table)[0] != 0)
                return std::nullopt;
            return of_input(operation.input, input);
        }

        // Neither this kind nor the next has an input that could limit it. An intersection further
        // up the tree can still bound the result.
        FilterBounds of_kind(Flood const&, FilterBounds) const { return std::nullopt; }
        FilterBounds of_kind(Turbulence const&, FilterBounds) const { return std::nullopt; }

        // The source bounds play no part. Coordinates beyond 2^24 may be rounded on their way to
        // float.
        FilterBounds of_kind(Image const& operation, FilterBounds) const
        {
            auto const& rect = operation.destination_rect;
            return RectF{static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width), static_cast<float>(rect.height)};
        }

        // The inner result becomes the source image of the outer tree. With an inner offset of 5
        // to the right and an outer blur of deviation 1, {0, 0, 10, 10} becomes {5, 0, 10, 10} and
        // then {2, -3, 16, 16}.
        FilterBounds of_kind(Compose const& operation, FilterBounds input) const
        {
            return of_input(operation.outer, of_input(operation.inner, input));
        }

        FilterBounds of_kind(Offset const& operation, FilterBounds input) const
        {
            return moved(of_input(operation.input, input), operation.dx, operation.dy);
        }

        FilterBounds of_kind(Blur const& operation, FilterBounds input) const
        {
            // Three standard deviations on each side, rounded up: 1.5 gives 4.5 and so 5 pixels.
            return inflated(of_input(operation.input, input), reach(3 * operation.std_deviation_x), reach(3 * operation.std_deviation_y));
        }

        FilterBounds of_kind(Dilate const& operation, FilterBounds input) const
        {
            return inflated(of_input(operation.input, input), reach(operation.radius_x), reach(operation.radius_y));
        }

        FilterBounds of_kind(Erode const& operation, FilterBounds input) const
        {
            auto const bounds = of_input(operation.input, input);
            // An erosion only takes away from its input, so the input's bounds already hold it;
            // they are not shrunk by the radius.
            if (!m_widen)
                return bounds;
            return inflated(bounds, reach(operation.radius_x), reach(operation.radius_y));
        }

        FilterBounds of_kind(DropShadow const& operation, FilterBounds input) const
        {
            auto const content = of_input(operation.input, input);
            if (!content)
                return std::nullopt;
            // Answered before the spread is added, which would give the shadow of nothing an area.
            if (content->is_empty())
                return moved(content, operation.offset_x, operation.offset_y);
            float const spread = reach(3 * operation.std_deviation);
            // For {0, 0, 10, 10} with offsets of 4 and a deviation of 1, the spread is 3 and the
            // shadow {1, 1, 16, 16}; together with the content that makes {0, 0, 17, 17}.
            RectF const shadow{content->x + operation.offset_x - spread, content->y + operation.offset_y - spread,
                content->width + 2 * spread, content->height + 2 * spread};
            if (shadow.is_empty())
                return content;
            return united(*content, shadow);
        }

        FilterBounds of_kind(DisplacementMap const& operation, FilterBounds input) const
        {
            // A channel value from 0 to 1, taken relative to its middle, shifts a pixel by at most
            // half the scale. A scale of 5 or -5 gives 2.5 and so 3 pixels.
            float const spread = std::ceil(std::fabs(operation.scale) * 0.5f);
            auto const displaced = inflated(of_input(operation.color_input, input), spread, spread);
            if (!m_widen)
                return displaced;
            return union_rule(displaced, of_input(operation.displacement_input, input));
        }

        FilterBounds of_kind(Merge const& operation, FilterBounds input) const
        {
            if (operation.slots.empty())
                return zero_rect;
            std::optional<RectF> merged;
            for (auto const& slot : operation.slots) {
                auto const bounds = of_input(slot, input);
                // One unbounded slot settles the result, so the remaining slots are not visited.
                if (!bounds)
                    return std::nullopt;
                if (bounds->is_empty())
                    continue;
                merged = merged ? united(*merged, *bounds) : *bounds;
            }
            return merged.value_or(zero_rect);
        }

        FilterBounds of_kind(Arithmetic const& operation, FilterBounds input) const
        {
            // An unbounded rule is answered before either input is visited.
            auto const rule = arithmetic_rule(operation, m_widen);
            if (!rule)
                return std::nullopt;
            return combine(*rule, of_input(operation.foreground, input), of_input(operation.background, input));
        }

        FilterBounds of_kind(Blend const& operation, FilterBounds input) const
        {
            return combine(blend_rule(operation.blend_operator, m_widen), of_input(operation.foreground, input), of_input(operation.background, input));
        }

        bool m_widen;
    };

}

FilterBounds FilterOperation::bounds(RectF rect) const
{
    // The given rectangle is the source image's bounds, which reach each leaf that has no input of
    // its own.
    return BoundsComputation(false).of(*this, rect);
}

FilterBounds FilterOperation::widened_bounds(RectF rect) const
{
    return BoundsComputation(true).of(*this, rect);
}

}
