#pragma once

#include <AK/Span.h>
#include <AK/StdLibExtras.h>
#include <AK/Types.h>
#include <AK/Vector.h>
#include <ZazUri/FFI/FontCascadeList.h>

namespace Gfx {

using UnicodeRange = GfxUnicodeRange;

// The code points a font is limited to. An empty set covers nothing.
class UnicodeRangeSet {
public:
    explicit UnicodeRangeSet(Vector<UnicodeRange> ranges)
        : m_ranges(move(ranges))
    {
        for (auto const& range : m_ranges) {
            m_first = min(m_first, range.first);
            m_last = max(m_last, range.last);
        }
    }

    bool contains(u32 code_point) const
    {
        // The bound turns most code points away before the ranges are read.
        if (code_point < m_first || code_point > m_last)
            return false;
        for (auto const& range : m_ranges) {
            if (code_point >= range.first && code_point <= range.last)
                return true;
        }
        return false;
    }

    u32 first() const { return m_first; }
    u32 last() const { return m_last; }
    Span<UnicodeRange const> ranges() const { return m_ranges.span(); }

    bool operator==(UnicodeRangeSet const& other) const
    {
        if (m_first != other.m_first || m_last != other.m_last || m_ranges.size() != other.m_ranges.size())
            return false;
        for (size_t i = 0; i < m_ranges.size(); ++i) {
            if (m_ranges[i].first != other.m_ranges[i].first || m_ranges[i].last != other.m_ranges[i].last)
                return false;
        }
        return true;
    }

private:
    // Empty until a range widens it.
    u32 m_first{0xFFFFFFFF};
    u32 m_last{0};
    Vector<UnicodeRange> m_ranges;
};

}
