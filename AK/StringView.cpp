/*
 * Implements the StringView operations kept out of the header: single-byte searches through memchr
 * and memrchr, splitting, an ASCII test and copying out. Searches for longer text go on to
 * StringUtils. The parts made by splitting point into the viewed bytes, so they are valid only as
 * long as those bytes.
 */
#include <AK/ByteString.h>
#include <AK/StringView.h>
#include <AK/Vector.h>

namespace AK {

bool StringView::contains(StringView needle, CaseSensitivity sensitivity) const
{
    if (needle.length() != 1)
        return StringUtils::contains(*this, needle, sensitivity);
    if (sensitivity == CaseSensitivity::CaseSensitive)
        return contains(needle[0]);
    return StringUtils::contains(*this, needle, sensitivity);
}

Optional<size_t> StringView::find(char character, size_t start) const
{
    // Also keeps a null view, whose length is 0, away from memchr.
    if (start >= m_length)
        return {};
    auto const* found = static_cast<char const*>(std::memchr(m_characters + start, character, m_length - start));
    if (!found)
        return {};
    return static_cast<size_t>(found - m_characters);
}

Optional<size_t> StringView::find_last(char character) const
{
    if (is_empty())
        return {};
    auto const* found = static_cast<char const*>(memrchr(m_characters, character, m_length));
    if (!found)
        return {};
    return static_cast<size_t>(found - m_characters);
}

Vector<StringView, 0> StringView::split_view(char separator, SplitBehavior behavior) const
{
    // The view of the local parameter is needed only during this call; no part points to it.
    return split_view(StringView { &separator, 1 }, behavior);
}

Vector<StringView, 0> StringView::split_view(StringView separator, SplitBehavior behavior) const
{
    // An empty separator would be found at part_start again and again, and the loop would never
    // advance.
    VERIFY(!separator.is_empty());
    Vector<StringView> parts;
    if (is_empty())
        return parts;

    bool const keep_empty = has_flag(behavior, SplitBehavior::KeepEmpty);
    bool const keep_separator = has_flag(behavior, SplitBehavior::KeepTrailingSeparator);
    size_t part_start = 0;
    while (auto found = StringUtils::find(*this, separator, part_start)) {
        size_t const separator_start = found.value();
        size_t const part_end = keep_separator ? separator_start + separator.length() : separator_start;
        // In "a,,b" the second comma sits at part_start 2, so this empty part is dropped without
        // KeepEmpty, even when separators are kept.
        if (keep_empty || separator_start != part_start)
            parts.append(substring_view(part_start, part_end - part_start));
        part_start = separator_start + separator.length();
    }
    if (keep_empty || part_start != m_length)
        parts.append(substring_view(part_start));
    return parts;
}

bool StringView::is_ascii() const
{
    for (size_t i = 0; i < m_length; ++i) {
        if (static_cast<u8>(m_characters[i]) >= 0x80)
            return false;
    }
    return true;
}

bool StringView::copy_to_buffer(char* buffer, size_t buffer_size) const
{
    VERIFY(buffer_size > 0);
    // One byte is reserved for the NUL: "hello" into 4 bytes gives "hel" and false.
    size_t const count = min(m_length, buffer_size - 1);
    if (count > 0)
        std::memcpy(buffer, m_characters, count);
    buffer[count] = '\0';
    return count == m_length;
}

ByteString StringView::to_byte_string() const
{
    return ByteString { *this };
}

}
