#pragma once

#include <AK/ErrorOr.h>
#include <AK/Format.h>
#include <AK/LenientUtf8Decoder.h>
#include <AK/StringBase.h>
#include <AK/StringUtils.h>
#include <AK/StringView.h>
#include <AK/Traits.h>
#include <AK/Types.h>
#include <AK/Utf8View.h>

namespace AK {

class FlyString;
class StringBuilder;
class Utf16View;

// Immutable UTF-8 text, one word wide (see StringBase). Its text is valid
// UTF-8 in which encoded surrogates are allowed, unless a creator that skips
// validation was given other bytes.
class String : public StringBase {
public:
    String() = default;

    static ErrorOr<String> from_utf8(StringView);
    // Stops the process when memory runs out.
    static String from_utf8_without_validation(ReadonlyBytes);
    // A builder on the heap hands its buffer over without a copy and is left
    // empty; an inline builder's text is copied and stays.
    static ErrorOr<String> from_string_builder(StringBuilder&);

    // Valid UTF-8 is kept as it is; otherwise each maximal subpart of an
    // ill-formed sequence becomes U+FFFD (see LenientUtf8Decoder).
    static ErrorOr<String> from_utf8_lenient(ReadonlyBytes, LenientUtf8Decoder::AllowSurrogates = LenientUtf8Decoder::AllowSurrogates::No);
    // The same after dropping a leading byte order mark from text longer than
    // two bytes.
    static ErrorOr<String> from_utf8_lenient_skipping_bom(ReadonlyBytes, LenientUtf8Decoder::AllowSurrogates = LenientUtf8Decoder::AllowSurrogates::No);
    static String from_string_builder_without_validation(StringBuilder&);

    // Any UTF-16 text; an unpaired surrogate becomes U+FFFD.
    static ErrorOr<String> from_utf16(Utf16View const&);

    enum class AllowUnpairedSurrogates : u8 {
        No,
        Yes,
    };
    // Unpaired surrogates are refused, or written as the three-byte
    // sequences of their own values.
    static ErrorOr<String> from_utf16_code_units(Utf16View const&, AllowUnpairedSurrogates);

    static ErrorOr<String> vformatted(StringView fmtstr, TypeErasedFormatParams&);
    template<typename... Parameters>
    static ErrorOr<String> formatted(FormatStringArgument fmtstr, Parameters const&... parameters)
    {
        VariadicFormatParams<Parameters...> variadic_format_params{parameters...};
        return vformatted(fmtstr.view, variadic_format_params);
    }

    // A long result shares this string's storage instead of copying it. Both
    // ends must fall between code points.
    ErrorOr<String> substring_sharing_storage(size_t start, size_t byte_count) const;

    Utf8View utf8_view() const { return Utf8View{view()}; }

    bool contains(u32 code_point, CaseSensitivity = CaseSensitivity::CaseSensitive) const;

    bool operator==(String const& other) const { return StringBase::operator==(other); }
    bool operator==(StringView other) const { return StringBase::operator==(other); }

private:
    friend class FlyString;

    explicit String(StringBase&& base)
        : StringBase(move(base))
    {
    }
    explicit String(NonnullRefPtr<Detail::StringData const> data)
        : StringBase(move(data))
    {
    }

    static ErrorOr<String> copy_of(ReadonlyBytes);
    // Makes a string of byte_count bytes that convert writes, given where.
    template<typename Convert>
    static ErrorOr<String> converted(size_t byte_count, Convert);
    bool is_code_point_boundary(size_t offset) const;
};

template<>
struct Traits<String> : GenericTraits<String> {
    static u32 hash(String const& string) { return string.hash(); }
};

template<>
struct Formatter<String> : Formatter<StringView> {
    ErrorOr<void> format(FormatBuilder& builder, String const& string)
    {
        return Formatter<StringView>::format(builder, string.view());
    }
};

}

using AK::String;
