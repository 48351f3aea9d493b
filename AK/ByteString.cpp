/*
 * Implements construction, comparison, slicing and splitting on top of the shared impl. substring
 * makes a new impl, while substring_view and split_view return views into the existing bytes,
 * which must not outlive the last byte string that shares them.
 */
#include <AK/ByteString.h>
#include <AK/Checked.h>
#include <AK/StringBuilder.h>
#include <AK/Try.h>
#include <cstring>

namespace AK {

ByteString::ByteString(char const* characters, ShouldChomp should_chomp)
    : ByteString(StringView::from_c_string(characters), should_chomp)
{
}

ByteString::ByteString(StringView text, ShouldChomp should_chomp)
    : m_impl(ByteStringImpl::create({text.bytes(), text.length()}, should_chomp))
{
}

ByteString ByteString::vformatted(StringView fmtstr, TypeErasedFormatParams& params)
{
    StringBuilder builder;
    MUST(vformat(builder, fmtstr, params));
    return builder.to_byte_string();
}

bool ByteString::operator==(ByteString const& other) const
{
    // Copies that share an impl are equal without a look at their bytes.
    return m_impl == other.m_impl || view() == other.view();
}

// A byte string with a NUL among its bytes equals no C string, since the comparison fails at that
// NUL.
bool ByteString::operator==(char const* other) const
{
    if (!other)
        return is_empty();
    char const* characters = this->characters();
    for (size_t i = 0; i < length(); ++i) {
        // A NUL in the C string ends it before this byte string ends.
        if (other[i] == '\0' || other[i] != characters[i])
            return false;
    }
    // All bytes matched, so the C string must end here as well: "ab" against "abc" finds 'c' and
    // is unequal.
    return other[length()] == '\0';
}

ByteString ByteString::substring(size_t start, size_t length) const
{
    if (length == 0)
        return {};
    // Checked first because a wrapped sum could pass the bounds check that follows.
    VERIFY(!Checked<size_t>::addition_would_overflow(start, length));
    VERIFY(start + length <= m_impl->length());
    return ByteString{ByteStringImpl::create(bytes().slice(start, length))};
}

StringView ByteString::substring_view(size_t start, size_t length) const
{
    VERIFY(!Checked<size_t>::addition_would_overflow(start, length));
    VERIFY(start + length <= m_impl->length());
    return {characters() + start, length};
}

StringView ByteString::substring_view(size_t start) const
{
    // A start equal to the length is allowed and gives an empty view.
    VERIFY(start <= length());
    return {characters() + start, length() - start};
}

Vector<StringView> ByteString::split_view(char separator, SplitBehavior behavior) const
{
    // One separator byte splits exactly as a predicate matching it would.
    return view().split_view(separator, behavior);
}

// Splitting "a,,b" at commas gives "a" and "b"; KeepEmpty adds the empty part between them, and
// KeepTrailingSeparator alone gives "a," and "b". An empty byte string has no parts, even with
// KeepEmpty.
Vector<StringView> ByteString::split_view(Function<bool(char)> const& is_separator, SplitBehavior behavior) const
{
    Vector<StringView> parts;
    if (is_empty())
        return parts;
    bool const keep_empty = has_flag(behavior, SplitBehavior::KeepEmpty);
    bool const keep_separator = has_flag(behavior, SplitBehavior::KeepTrailingSeparator);
    size_t part_start = 0;
    for (size_t i = 0; i < length(); ++i) {
        if (!is_separator(characters()[i]))
            continue;
        size_t const part_length = i - part_start;
        if (keep_empty || part_length != 0)
            parts.append(substring_view(part_start, keep_separator ? part_length + 1 : part_length));
        part_start = i + 1;
    }
    // The rest after the last separator has no separator to keep. For "a," it is empty and is
    // added only with KeepEmpty.
    if (keep_empty || part_start != length())
        parts.append(substring_view(part_start));
    return parts;
}

}
