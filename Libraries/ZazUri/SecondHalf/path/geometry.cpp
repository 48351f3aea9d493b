/*
 * Builds, joins, transforms and walks paths held as three parallel arrays of verbs, points and
 * conic weights. Builder calls append to these arrays and keep the verb order that count_verbs
 * checks on arrays coming from elsewhere, inserting a Move where drawing needs one. Two cached
 * facts must follow each change of the points: whether they are all finite, and where the last
 * Move's point is. The canvas operations sit on top of the builder and keep a separate subpath
 * start, which can differ from the last Move's point.
 */
#include <AK/SecondHalf/Panic.h>
#include <AK/SecondHalf/Slice.h>
#include <ZazUri/SecondHalf/path/geometry.h>
#include <algorithm>
#include <cstring>

namespace gfx::path {

namespace {

    template<typename T>
    bool bits_equal(std::span<T const> a, std::span<T const> b)
    {
        // memcmp is skipped for empty spans, whose data pointer may be null.
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size_bytes()) == 0);
    }

    std::span<std::uint8_t const> as_bytes(std::span<PathVerb const> verbs)
    {
        return {reinterpret_cast<std::uint8_t const*>(verbs.data()), verbs.size()};
    }

}

// Move, Line, Conic, Close, Move, Line gives 6 points, 1 conic and a last_move_point of 4, the
// index of the second Move's point.
std::optional<VerbCounts> count_verbs(std::span<std::uint8_t const> verbs)
{
    VerbCounts counts;
    // As if after a Close, so that the first verb must be a Move.
    std::uint8_t previous = GFX_PATH_VERB_CLOSE;
    for (auto const verb : verbs) {
        // The range test also guards the lookup in verb_point_counts below.
        if (verb > last_path_verb || (previous == GFX_PATH_VERB_CLOSE && verb != GFX_PATH_VERB_MOVE))
            return {};
        if (verb == GFX_PATH_VERB_MOVE)
            counts.last_move_point = counts.points;
        counts.points += verb_point_counts[verb];
        counts.conics += verb == GFX_PATH_VERB_CONIC;
        previous = verb;
    }
    return counts;
}

// A Cubic takes 3 points and has 4 here, which fills the segment's array. A Close takes none from
// the point array but has 2, its line back to the start.
std::size_t Segment::point_count() const
{
    // A drawing segment starts at the current point, before the verb's own.
    switch (verb) {
    case PathVerb::Move:
        return 1;
    case PathVerb::Close:
        return 2;
    default:
        return point_count_of(verb) + 1;
    }
}

// A Move has a single point, so nothing is left to compare and it counts as degenerate.
bool Segment::is_degenerate() const
{
    auto const used = used_points();
    return std::all_of(used.begin() + 1, used.end(), [first = used.front()](PointF point) { return point.x == first.x && point.y == first.y; });
}

// The first segment is loaded at once, so that the iterator can be dereferenced or compared with
// the end right after construction.
SegmentIterator::SegmentIterator(PathGeometry const& geometry)
    : m_geometry(&geometry)
    , m_done(false)
{
    advance();
}

// Keeps one index per array and moves each by what the verb takes. Slots of the segment past
// point_count() may hold points of earlier steps, so readers should go through used_points().
void SegmentIterator::advance()
{
    auto const verbs = m_geometry->verbs();
    auto const points = m_geometry->points();
    if (m_verb_index == verbs.size()) {
        m_done = true;
        return;
    }
    auto const verb = verbs[m_verb_index++];
    m_segment.verb = verb;
    m_segment.weight = 1;
    // Each segment starts at the current point; the Move case overwrites this slot with its own
    // point.
    m_segment.points[0] = m_current_point;
    switch (verb) {
    case PathVerb::Move:
        // A trailing Move starts nothing.
        if (m_verb_index == verbs.size()) {
            m_done = true;
            return;
        }
        m_current_point = m_subpath_start = m_segment.points[0] = points[m_point_index++];
        return;
    case PathVerb::Close:
        // The current point returns to the subpath start, where the closing line ends.
        m_segment.points[1] = m_current_point = m_subpath_start;
        return;
    case PathVerb::Conic:
        m_segment.weight = m_geometry->weights()[m_weight_index++];
        [[fallthrough]];
    case PathVerb::Line:
    case PathVerb::Quad:
    case PathVerb::Cubic: {
        auto const count = point_count_of(verb);
        std::copy_n(points.begin() + m_point_index, count, m_segment.points.begin() + 1);
        m_point_index += count;
        m_current_point = m_segment.points[count];
        return;
    }
    }
}

PathGeometry PathGeometry::from_parts(ak::Vector<PathVerb> verbs, ak::Vector<PointF> points, ak::Vector<float> weights, FillRule fill_rule)
{
    auto geometry = try_from_parts(std::move(verbs), std::move(points), std::move(weights), fill_rule);
    if (!geometry)
        ak::panic("the parts of a path geometry agree with its verbs");
    return std::move(*geometry);
}

// Takes the arrays over only if they agree. For 3 points and 1 weight, the verbs must add up to
// exactly those counts. The values of the points and weights are not judged; non-finite points
// only clear the flag.
std::optional<PathGeometry> PathGeometry::try_from_parts(ak::Vector<PathVerb> verbs, ak::Vector<PointF> points, ak::Vector<float> weights, FillRule fill_rule)
{
    auto const counts = count_verbs(as_bytes(verbs));
    if (!counts || counts->points != points.size() || counts->conics != weights.size())
        return {};
    PathGeometry geometry;
    // This has to be read before verbs is moved from. When there are verbs the first is a Move, so
    // last_move_point is a valid index.
    geometry.m_has_subpath_start = !verbs.empty();
    if (geometry.m_has_subpath_start)
        geometry.m_subpath_start = points[counts->last_move_point];
    geometry.m_last_move_point = counts->last_move_point;
    geometry.m_verbs = std::move(verbs);
    geometry.m_points = std::move(points);
    geometry.m_weights = std::move(weights);
    geometry.m_fill_rule = fill_rule;
    geometry.recompute_all_finite();
    return geometry;
}

// Needs at least one point. Removing a finite point cannot change the flag; removing a non-finite
// one calls for a full pass, since others may remain.
void PathGeometry::pop_point()
{
    auto const removed = m_points.back();
    m_points.pop_back();
    if (!is_finite(removed))
        recompute_all_finite();
}

void PathGeometry::recompute_all_finite()
{
    // An exponent of all ones (NaN, infinity) carries into the top bit when
    // its lowest bit is added. Without an early exit and in blocks of a fixed
    // size the loop vectorises; decoding runs it over every point.
    constexpr std::size_t block = 8;
    // Infinity gives 0x7f800000 + 0x00800000 = 0x80000000, with the top bit set. The largest
    // finite exponent gives 0x7f000000 + 0x00800000 = 0x7f800000, with the top bit clear. The mask
    // drops the sign, so negative values behave the same.
    auto const carry = [](float value) { return (std::bit_cast<std::uint32_t>(value) & 0x7f800000u) + 0x00800000u; };
    std::uint32_t carries = 0;
    std::size_t i = 0;
    for (; i + block <= m_points.size(); i += block) {
        for (std::size_t j = i; j < i + block; ++j)
            carries |= carry(m_points[j].x) | carry(m_points[j].y);
    }
    for (; i < m_points.size(); ++i)
        carries |= carry(m_points[i].x) | carry(m_points[i].y);
    m_all_finite = (carries & 0x80000000u) == 0;
}

// Leaves m_last_move_point at the removed point's index, so callers must set it again, as both
// append functions do.
void PathGeometry::remove_trailing_move()
{
    if (!ends_with(PathVerb::Move))
        return;
    m_verbs.pop_back();
    pop_point();
}

// Runs before a drawing verb is stored. After Move (5, 5), Line, Close, a new Line first gets
// another Move to (5, 5), without which count_verbs would reject the verbs.
void PathGeometry::start_at_current_point()
{
    if (m_verbs.empty()) {
        move_to(0, 0);
    } else if (m_verbs.back() == PathVerb::Close) {
        auto const start = m_points[m_last_move_point];
        move_to(start.x, start.y);
    }
}

void PathGeometry::move_to(float x, float y)
{
    // Successive Moves collapse into one. The verb stays and the new point lands in the slot just
    // freed, so m_last_move_point still holds.
    if (ends_with(PathVerb::Move)) {
        pop_point();
    } else {
        m_verbs.push_back(PathVerb::Move);
        m_last_move_point = m_points.size();
    }
    push_point({x, y});
}

void PathGeometry::line_to(float x, float y)
{
    start_at_current_point();
    m_verbs.push_back(PathVerb::Line);
    push_point({x, y});
}

void PathGeometry::quad_to(float cx, float cy, float x, float y)
{
    start_at_current_point();
    m_verbs.push_back(PathVerb::Quad);
    push_point({cx, cy});
    push_point({x, y});
}

void PathGeometry::conic_to(float cx, float cy, float x, float y, float weight)
{
    // This test comes before anything is stored, so the weight array keeps exactly one entry per
    // Conic.
    if (weight == 1.0f) {
        quad_to(cx, cy, x, y);
        return;
    }
    start_at_current_point();
    m_verbs.push_back(PathVerb::Conic);
    push_point({cx, cy});
    push_point({x, y});
    m_weights.push_back(weight);
}

void PathGeometry::cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    start_at_current_point();
    m_verbs.push_back(PathVerb::Cubic);
    push_point({c1x, c1y});
    push_point({c2x, c2y});
    push_point({x, y});
}

void PathGeometry::close()
{
    // A second Close in a row, or one on an empty record, would break the verb order, so both are
    // ignored.
    if (!m_verbs.empty() && m_verbs.back() != PathVerb::Close)
        m_verbs.push_back(PathVerb::Close);
}

void PathGeometry::append(PathGeometry const& other)
{
    // Inserting a vector's own range into itself is not allowed, since growing may move the
    // elements; a copy is appended instead.
    if (&other == this) {
        append(PathGeometry(other));
        return;
    }
    if (other.m_all_finite && !other.m_verbs.empty()) {
        remove_trailing_move();
        // Computed after the trailing Move is gone and before the points are added: with 2 points
        // left here and a last Move at 4 in other, it becomes 6. The finite flag needs no update,
        // as only finite points come in.
        m_last_move_point = m_points.size() + other.m_last_move_point;
        m_verbs.insert(m_verbs.end(), other.m_verbs.begin(), other.m_verbs.end());
        m_points.insert(m_points.end(), other.m_points.begin(), other.m_points.end());
        m_weights.insert(m_weights.end(), other.m_weights.begin(), other.m_weights.end());
    }
    if (other.m_has_subpath_start) {
        m_has_subpath_start = true;
        m_subpath_start = other.m_subpath_start;
    }
}

void PathGeometry::append_transformed(PathView const& view, AffineTransform const& transform)
{
    auto const verbs = ak::slice_from_raw_parts(view.verbs, view.verb_count);
    if (verbs.empty())
        return;
    // The counts are checked before the arrays are read, so that a view whose
    // counts disagree cannot send the copy past the end of an array.
    auto const counts = count_verbs(verbs);
    if (!counts || counts->points != view.point_count || counts->conics != view.weight_count)
        ak::panic("a path view's counts agree with its verbs");
    auto const coordinates = ak::slice_from_raw_parts(view.points, counts->points * 2);
    auto const weights = ak::slice_from_raw_parts(view.weights, counts->conics);

    remove_trailing_move();
    m_last_move_point = m_points.size() + counts->last_move_point;
    for (auto const verb : verbs)
        m_verbs.push_back(static_cast<PathVerb>(verb));
    m_points.reserve(m_points.size() + counts->points);
    // push_point keeps the finite flag right, as mapping can overflow even a finite coordinate.
    for (std::size_t i = 0; i < coordinates.size(); i += 2)
        push_point(transform.map({coordinates[i], coordinates[i + 1]}));
    m_weights.insert(m_weights.end(), weights.begin(), weights.end());
}

void PathGeometry::start_subpath_at_last_move()
{
    m_has_subpath_start = !m_verbs.empty();
    m_subpath_start = m_has_subpath_start ? m_points[m_last_move_point] : PointF{};
}

PathGeometry PathGeometry::transformed(AffineTransform const& transform) const
{
    auto copy = *this;
    copy.transform(transform);
    return copy;
}

void PathGeometry::transform(AffineTransform const& transform)
{
    for (auto& point : m_points)
        point = transform.map(point);
    // The subpath start is stored apart from the points, so it has to be mapped separately.
    if (m_has_subpath_start)
        m_subpath_start = transform.map(m_subpath_start);
    recompute_all_finite();
}

RectF PathGeometry::bounds() const
{
    if (m_points.empty() || !m_all_finite)
        return {};
    auto count = m_points.size();
    // A path of just one Move keeps its point and gives a box of zero size there. Control points
    // count as well, so the box can be larger than the curve drawn.
    if (count >= 2 && ends_with(PathVerb::Move))
        --count;
    auto min = m_points.front();
    auto max = min;
    for (std::size_t i = 1; i < count; ++i) {
        auto const point = m_points[i];
        min.x = std::min(min.x, point.x);
        min.y = std::min(min.y, point.y);
        max.x = std::max(max.x, point.x);
        max.y = std::max(max.y, point.y);
    }
    return {min.x, min.y, max.x - min.x, max.y - min.y};
}

// A record that is empty or not finite gives null arrays and zero counts, with the fill rule still
// set. Otherwise the pointers refer to this record's storage and hold only while its arrays stay
// unchanged.
PathView PathGeometry::view() const
{
    PathView view{};
    view.fill_rule = static_cast<std::uint8_t>(m_fill_rule);
    if (!m_all_finite || m_verbs.empty())
        return view;
    view.verbs = reinterpret_cast<std::uint8_t const*>(m_verbs.data());
    view.verb_count = m_verbs.size();
    view.points = reinterpret_cast<float const*>(m_points.data());
    view.point_count = m_points.size();
    view.weights = m_weights.data();
    view.weight_count = m_weights.size();
    return view;
}

// Resets the fill rule to NonZero and forgets the subpath start as well.
void PathGeometry::clear()
{
    *this = PathGeometry();
}

// Comparing bits makes 0 and -0 differ, while NaNs with the same bits are equal. The subpath start
// takes no part.
bool PathGeometry::operator==(PathGeometry const& other) const
{
    return m_fill_rule == other.m_fill_rule && bits_equal(verbs(), other.verbs()) && bits_equal(points(), other.points()) && bits_equal(weights(), other.weights());
}

// Acts only while no subpath start is kept. Otherwise the builder call that follows continues from
// the current point.
void PathGeometry::ensure_subpath(PointF point)
{
    if (m_has_subpath_start)
        return;
    m_subpath_start = point;
    m_has_subpath_start = true;
    move_to(point.x, point.y);
}

void PathGeometry::canvas_move_to(float x, float y)
{
    m_subpath_start = {x, y};
    m_has_subpath_start = true;
    move_to(x, y);
}

// The first line on a fresh record stores only a Move to (x, y), as there is no point yet to draw
// from.
void PathGeometry::canvas_line_to(float x, float y)
{
    if (m_has_subpath_start)
        line_to(x, y);
    else
        ensure_subpath({x, y});
}

void PathGeometry::canvas_quad_to(float cx, float cy, float x, float y)
{
    // Without a start the curve begins at its own first control point.
    ensure_subpath({cx, cy});
    quad_to(cx, cy, x, y);
}

void PathGeometry::canvas_cubic_to(float c1x, float c1y, float c2x, float c2y, float x, float y)
{
    ensure_subpath({c1x, c1y});
    cubic_to(c1x, c1y, c2x, c2y, x, y);
}

void PathGeometry::canvas_close()
{
    if (!m_has_subpath_start)
        return;
    close();
    // The Move makes the next drawing start at the kept subpath start; without it,
    // start_at_current_point would use the last Move's point, which append_transformed can change
    // on its own.
    move_to(m_subpath_start.x, m_subpath_start.y);
}

void PathGeometry::canvas_elliptic_arc_to(bool large_arc, bool sweep, float x, float y, float radius_x, float radius_y, float rotation)
{
    if (m_has_subpath_start)
        arc_to(large_arc, sweep, x, y, radius_x, radius_y, rotation);
    else
        ensure_subpath({x, y});
}

void PathGeometry::canvas_arc_to(bool large_arc, bool sweep, float x, float y, float radius)
{
    canvas_elliptic_arc_to(large_arc, sweep, x, y, radius, radius, 0);
}

}
