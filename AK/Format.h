#pragma once

#include <AK/ErrorOr.h>
#include <AK/GenericLexer.h>
#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <bit>
#include <cstdio>
#include <type_traits>

namespace AK {

class FormatBuilder;
class FormatParser;
class StringBuilder;
class TypeErasedFormatParams;
class Utf16StringBuilder;

// What a formatting call knows about one argument.
enum class FormatArgumentTag : u32 {
    UnsignedInteger = 0,
    SignedInteger = 1,
    Bool = 2,
    Char = 3,
    Float = 4,
    Double = 5,
    StringView = 6,
    CString = 7,
    Custom = 8,
};

struct TypeErasedParameter {
    using FormatFunction = ErrorOr<void> (*)(TypeErasedFormatParams&, FormatBuilder&, FormatParser&, void const* value);

    // The integer, the bits of a float, or the address of the value.
    u64 value { 0 };
    // The length of a StringView, or the formatter of a custom argument.
    union {
        u64 length;
        FormatFunction formatter;
    } extra { 0 };
    FormatArgumentTag tag { FormatArgumentTag::UnsignedInteger };
};

// The argument list of one formatting call; lives on the caller's stack.
class TypeErasedFormatParams {
public:
    Span<TypeErasedParameter const> parameters() const { return { m_parameters, m_size }; }

    // The argument taken by the next automatic placeholder.
    size_t take_next_index() { return m_next_index++; }

    // A width or precision taken from an argument.
    size_t get_width_parameter(size_t index) const;

protected:
    TypeErasedFormatParams(TypeErasedParameter const* parameters, u32 size)
        : m_parameters(parameters)
        , m_size(size)
    {
    }

private:
    TypeErasedParameter const* m_parameters;
    u32 m_size;
    u32 m_next_index { 0 };
};

template<typename T>
struct Formatter;

template<typename T>
ErrorOr<void> format_custom_value(TypeErasedFormatParams& params, FormatBuilder& builder, FormatParser& parser, void const* value)
{
    Formatter<T> formatter;
    formatter.parse(params, parser);
    return formatter.format(builder, *static_cast<T const*>(value));
}

template<typename T>
TypeErasedParameter make_type_erased_parameter(T const& value)
{
    using Tag = FormatArgumentTag;
    if constexpr (std::is_same_v<T, bool>) {
        return { value ? 1u : 0u, { 0 }, Tag::Bool };
    } else if constexpr (std::is_same_v<T, char>) {
        return { static_cast<u8>(value), { 0 }, Tag::Char };
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        return { static_cast<u64>(value), { 0 }, Tag::UnsignedInteger };
    } else if constexpr (std::is_integral_v<T>) {
        return { static_cast<u64>(static_cast<i64>(value)), { 0 }, Tag::SignedInteger };
    } else if constexpr (std::is_same_v<T, float>) {
        return { std::bit_cast<u32>(value), { 0 }, Tag::Float };
    } else if constexpr (std::is_same_v<T, double>) {
        return { std::bit_cast<u64>(value), { 0 }, Tag::Double };
    } else if constexpr (std::is_same_v<T, AK::StringView>) {
        return { reinterpret_cast<FlatPtr>(value.characters_without_null_termination()), { value.length() }, Tag::StringView };
    } else if constexpr (std::is_same_v<std::decay_t<T>, char const*> || std::is_same_v<std::decay_t<T>, char*>) {
        return { reinterpret_cast<FlatPtr>(static_cast<char const*>(value)), { 0 }, Tag::CString };
    } else {
        TypeErasedParameter parameter { reinterpret_cast<FlatPtr>(&value), { 0 }, Tag::Custom };
        parameter.extra.formatter = format_custom_value<T>;
        return parameter;
    }
}

template<typename... Parameters>
class VariadicFormatParams final : public TypeErasedFormatParams {
public:
    explicit VariadicFormatParams(Parameters const&... parameters)
        : TypeErasedFormatParams(m_data, sizeof...(Parameters))
        , m_data { make_type_erased_parameter(parameters)... }
    {
    }

private:
    TypeErasedParameter m_data[sizeof...(Parameters) == 0 ? 1 : sizeof...(Parameters)];
};

// A lexer over a format string or over one placeholder's specifier.
class FormatParser : public GenericLexer {
public:
    struct FormatSpecifier {
        StringView flags;
        // None for an automatic placeholder.
        Optional<size_t> index;
    };

    explicit FormatParser(StringView input)
        : GenericLexer(input)
    {
    }

    // Literal text up to the next single brace; doubled braces stay doubled.
    StringView consume_literal();
    bool consume_number(size_t& value);
    // The placeholder at the current "{", up to and including its "}".
    void consume_specifier(FormatSpecifier&);
    // "{}" or "{<digits>}" inside a specifier: an argument's index.
    bool consume_replacement_field(size_t& index);
};

// The target of one formatting call and the padded writes all formatters use.
class FormatBuilder {
public:
    enum class Align : u32 {
        Default = 0,
        Left = 1,
        Center = 2,
        Right = 3,
    };
    enum class SignMode : u32 {
        OnlyIfNeeded = 0,
        Always = 1,
        Reserved = 2,
        Default = OnlyIfNeeded,
    };

    explicit FormatBuilder(StringBuilder& builder)
        : m_builder(&builder)
    {
    }
    // Literal text and every fill, sign and digit byte must then be ASCII.
    explicit FormatBuilder(Utf16StringBuilder& builder)
        : m_utf16_builder(&builder)
    {
    }

    // The default presentation of a float writes a shortest text with a
    // longer integer part in scientific form.
    static constexpr size_t max_plain_integer_length = 21;

    ErrorOr<void> put_literal(StringView);
    ErrorOr<void> put_padding(char fill, size_t amount);
    ErrorOr<void> put_string(StringView, Align = Align::Left, size_t min_width = 0, size_t max_width = SIZE_MAX, char fill = ' ');
    ErrorOr<void> put_u64(u64 value, u8 base = 10, bool prefix = false, bool upper_case = false, bool zero_pad = false,
        bool use_separator = false, Align = Align::Right, size_t min_width = 0, char fill = ' ',
        SignMode = SignMode::OnlyIfNeeded, bool is_negative = false);
    ErrorOr<void> put_hexdump(ReadonlyBytes, size_t width, char fill = ' ');
    ErrorOr<void> put_f32(float value, u8 base = 10, bool upper_case = false, bool use_separator = false,
        Align = Align::Right, size_t min_width = 0, Optional<size_t> precision = {}, char fill = ' ',
        SignMode = SignMode::OnlyIfNeeded, bool fixed = false);
    ErrorOr<void> put_f64(double value, u8 base = 10, bool upper_case = false, bool use_separator = false,
        Align = Align::Right, size_t min_width = 0, Optional<size_t> precision = {}, char fill = ' ',
        SignMode = SignMode::OnlyIfNeeded, bool fixed = false);

private:
    // Bytes that stand for themselves: literals, fill, signs and digits.
    ErrorOr<void> put_bytes(StringView);
    ErrorOr<void> put_byte(char);
    // Text that may hold any UTF-8.
    ErrorOr<void> put_text(StringView);

    // Exactly one of the two is set.
    StringBuilder* m_builder{nullptr};
    Utf16StringBuilder* m_utf16_builder{nullptr};
};

// One placeholder's parsed specifier.
struct StandardFormatter {
    enum class Mode : u32 {
        Default = 0,
        Binary = 1,
        BinaryUppercase = 2,
        Decimal = 3,
        Octal = 4,
        Hexadecimal = 5,
        HexadecimalUppercase = 6,
        Character = 7,
        String = 8,
        Pointer = 9,
        FixedPoint = 10,
        Hexfloat = 11,
        HexfloatUppercase = 12,
        HexDump = 13,
    };

    void parse(TypeErasedFormatParams&, FormatParser&);

    FormatBuilder::Align m_align { FormatBuilder::Align::Default };
    FormatBuilder::SignMode m_sign_mode { FormatBuilder::SignMode::OnlyIfNeeded };
    Mode m_mode { Mode::Default };
    bool m_alternative_form { false };
    bool m_use_separator { false };
    char m_fill { ' ' };
    bool m_zero_pad { false };
    Optional<size_t> m_width;
    Optional<size_t> m_precision;
};

template<>
struct Formatter<StringView> : StandardFormatter {
    ErrorOr<void> format(FormatBuilder&, StringView);
};

template<>
struct Formatter<char const*> : Formatter<StringView> {
    ErrorOr<void> format(FormatBuilder&, char const*);
};

template<>
struct Formatter<char*> : Formatter<char const*> {
};

template<>
struct Formatter<ReadonlyBytes> : Formatter<StringView> {
    ErrorOr<void> format(FormatBuilder&, ReadonlyBytes);
};

template<>
struct Formatter<Bytes> : Formatter<ReadonlyBytes> {
};

struct IntegerFormatter : StandardFormatter {
    // bits holds the value, sign-extended to 64 bits when is_signed.
    ErrorOr<void> format_integer(FormatBuilder&, u64 bits, bool is_signed);
};

template<typename T>
requires(std::is_integral_v<T>) struct Formatter<T> : IntegerFormatter {
    ErrorOr<void> format(FormatBuilder& builder, T value)
    {
        if constexpr (std::is_signed_v<T>)
            return format_integer(builder, static_cast<u64>(static_cast<i64>(value)), true);
        else
            return format_integer(builder, static_cast<u64>(value), false);
    }
};

template<>
struct Formatter<bool> : StandardFormatter {
    ErrorOr<void> format(FormatBuilder&, bool);
};

template<>
struct Formatter<char> : StandardFormatter {
    ErrorOr<void> format(FormatBuilder&, char);
};

template<>
struct Formatter<float> : StandardFormatter {
    ErrorOr<void> format(FormatBuilder&, float);
};

template<>
struct Formatter<double> : StandardFormatter {
    ErrorOr<void> format(FormatBuilder&, double);
};

// Any other pointer prints as its address, "{:p}" style.
template<typename T>
struct Formatter<T*> : Formatter<FlatPtr> {
    ErrorOr<void> format(FormatBuilder& builder, T* value)
    {
        if (m_mode == Mode::Default)
            m_mode = Mode::Pointer;
        return Formatter<FlatPtr>::format(builder, reinterpret_cast<FlatPtr>(value));
    }
};

// Formats a nested format string and writes the result as one string with the
// outer placeholder's specifier.
struct FormatString {
};

template<>
struct Formatter<FormatString> : Formatter<StringView> {
    template<typename... Parameters>
    ErrorOr<void> format(FormatBuilder& builder, StringView fmtstr, Parameters const&... parameters)
    {
        VariadicFormatParams<Parameters...> variadic_format_params { parameters... };
        return vformat(builder, fmtstr, variadic_format_params);
    }
    ErrorOr<void> vformat(FormatBuilder&, StringView fmtstr, TypeErasedFormatParams&);
};

template<>
struct Formatter<Error> : Formatter<FormatString> {
    ErrorOr<void> format(FormatBuilder&, Error const&);
};

template<typename T, typename E>
struct Formatter<ErrorOr<T, E>> : Formatter<FormatString> {
    ErrorOr<void> format(FormatBuilder& builder, ErrorOr<T, E> const& result)
    {
        if (result.is_error())
            return Formatter<FormatString>::format(builder, "{}"sv, result.error());
        return Formatter<FormatString>::format(builder, "{{{}}}"sv, result.value());
    }
};

// The format string of a formatting call: a string literal or a view.
struct FormatStringArgument {
    template<size_t N>
    consteval FormatStringArgument(char const (&literal)[N])
        : view(literal, N - 1)
    {
    }
    FormatStringArgument(StringView format_string)
        : view(format_string)
    {
    }

    StringView view;
};

// Walks the format string and hands each placeholder to its argument's
// formatter. Errors come from the target builder.
ErrorOr<void> vformat(FormatBuilder&, FormatParser&, TypeErasedFormatParams&);
ErrorOr<void> vformat(StringBuilder&, StringView fmtstr, TypeErasedFormatParams&);
ErrorOr<void> vformat(Utf16StringBuilder&, StringView fmtstr, TypeErasedFormatParams&);

// Formats and writes with one fwrite; a short write is reported to the debug
// log and otherwise ignored.
void vout(FILE*, StringView fmtstr, TypeErasedFormatParams&, bool newline = false);

template<typename... Parameters>
void out(FormatStringArgument fmtstr, Parameters const&... parameters)
{
    VariadicFormatParams<Parameters...> variadic_format_params { parameters... };
    vout(stdout, fmtstr.view, variadic_format_params);
}

template<typename... Parameters>
void outln(FormatStringArgument fmtstr, Parameters const&... parameters)
{
    VariadicFormatParams<Parameters...> variadic_format_params { parameters... };
    vout(stdout, fmtstr.view, variadic_format_params, true);
}

template<typename... Parameters>
void warn(FormatStringArgument fmtstr, Parameters const&... parameters)
{
    VariadicFormatParams<Parameters...> variadic_format_params { parameters... };
    vout(stderr, fmtstr.view, variadic_format_params);
}

template<typename... Parameters>
void warnln(FormatStringArgument fmtstr, Parameters const&... parameters)
{
    VariadicFormatParams<Parameters...> variadic_format_params { parameters... };
    vout(stderr, fmtstr.view, variadic_format_params, true);
}

// The debug log: one write to standard error, with the time, process and
// thread prefix when it is switched on.
void vdbgln(StringView fmtstr, TypeErasedFormatParams&, bool newline = true);

template<typename... Parameters>
void dbgln(FormatStringArgument fmtstr, Parameters const&... parameters)
{
    VariadicFormatParams<Parameters...> variadic_format_params { parameters... };
    vdbgln(fmtstr.view, variadic_format_params);
}

void set_debug_prefix_enabled(bool);

}

using AK::dbgln;
using AK::FormatBuilder;
using AK::FormatString;
using AK::Formatter;
using AK::out;
using AK::outln;
using AK::set_debug_prefix_enabled;
using AK::warn;
using AK::warnln;
