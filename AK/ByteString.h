#pragma once

#include <AK/ByteStringImpl.h>
#include <AK/Format.h>
#include <AK/Function.h>
#include <AK/NonnullRefPtr.h>
#include <AK/StringUtils.h>
#include <AK/StringView.h>
#include <AK/Traits.h>
#include <AK/Types.h>
#include <AK/Vector.h>

namespace AK {

// Arbitrary bytes, always followed by a NUL so that they can go to system
// calls as they are. Copies share one impl; every empty byte string, a
// moved-from one included, shares the static empty impl.
class ByteString {
public:
    ByteString()
        : m_impl(ByteStringImpl::empty())
    {
    }
    // A null C string gives the empty byte string.
    ByteString(char const*, ShouldChomp = ShouldChomp::NoChomp);
    ByteString(StringView, ShouldChomp = ShouldChomp::NoChomp);
    explicit ByteString(NonnullRefPtr<ByteStringImpl const> impl)
        : m_impl(move(impl))
    {
    }

    ByteString(ByteString const&) = default;
    ByteString(ByteString&& other)
        : m_impl(exchange(other.m_impl, ByteStringImpl::empty()))
    {
    }
    ByteString& operator=(ByteString const&) = default;
    ByteString& operator=(ByteString&& other)
    {
        if (this != &other)
            m_impl = exchange(other.m_impl, ByteStringImpl::empty());
        return *this;
    }

    static ByteString vformatted(StringView fmtstr, TypeErasedFormatParams&);
    template<typename... Parameters>
    static ByteString formatted(FormatStringArgument fmtstr, Parameters const&... parameters)
    {
        VariadicFormatParams<Parameters...> variadic_format_params{parameters...};
        return vformatted(fmtstr.view, variadic_format_params);
    }

    size_t length() const { return m_impl->length(); }
    bool is_empty() const { return m_impl->is_empty(); }
    char const* characters() const { return m_impl->characters(); }
    ReadonlyBytes bytes() const { return m_impl->bytes(); }
    StringView view() const { return m_impl->view(); }
    ByteStringImpl const& impl() const { return *m_impl; }
    u32 hash() const { return m_impl->hash(); }

    char operator[](size_t index) const
    {
        VERIFY(index < length());
        return characters()[index];
    }

    bool operator==(ByteString const&) const;
    bool operator==(StringView other) const { return view() == other; }
    // A null C string equals only the empty byte string.
    bool operator==(char const*) const;

    // A copy of the bytes; a length of 0 gives the empty byte string for any start.
    ByteString substring(size_t start, size_t length) const;
    StringView substring_view(size_t start, size_t length) const;
    StringView substring_view(size_t start) const;

    Vector<StringView> split_view(char separator, SplitBehavior = SplitBehavior::Nothing) const;
    Vector<StringView> split_view(Function<bool(char)> const& is_separator, SplitBehavior = SplitBehavior::Nothing) const;

    bool starts_with(StringView needle, CaseSensitivity sensitivity = CaseSensitivity::CaseSensitive) const
    {
        return StringUtils::starts_with(view(), needle, sensitivity);
    }
    bool ends_with(StringView needle, CaseSensitivity sensitivity = CaseSensitivity::CaseSensitive) const
    {
        return StringUtils::ends_with(view(), needle, sensitivity);
    }
    bool starts_with(char character) const { return view().starts_with(character); }
    bool ends_with(char character) const { return view().ends_with(character); }
    // An empty byte string contains nothing, not even the empty needle.
    bool contains(StringView needle, CaseSensitivity sensitivity = CaseSensitivity::CaseSensitive) const
    {
        return StringUtils::contains(view(), needle, sensitivity);
    }

private:
    NonnullRefPtr<ByteStringImpl const> m_impl;
};

inline StringView::StringView(ByteString const& string)
    : StringView(string.view())
{
}

template<>
struct Traits<ByteString> : GenericTraits<ByteString> {
    static u32 hash(ByteString const& string) { return string.hash(); }
};

template<>
struct Formatter<ByteString> : Formatter<StringView> {
    ErrorOr<void> format(FormatBuilder& builder, ByteString const& string)
    {
        return Formatter<StringView>::format(builder, string.view());
    }
};

}

using AK::ByteString;
