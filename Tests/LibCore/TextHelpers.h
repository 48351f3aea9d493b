/*
 * Bridges AK's string and byte types and std::string for comparisons in tests; view_of and
 * bytes_of borrow the string's storage, so it must outlive their result, while error_text and
 * text_of return copies.
 */
#pragma once

#include <AK/Format.h>
#include <AK/Span.h>
#include <AK/StringBuilder.h>
#include <AK/StringView.h>
#include <string>

// The text an error or a failed result prints as, for comparisons in tests.
template<typename T>
std::string error_text(T const& error_or_result)
{
    StringBuilder builder;
    // Chosen at compile time: a type with is_error() prints the error it holds, so a result passed
    // here must have failed.
    if constexpr (requires { error_or_result.is_error(); })
        builder.append_formatted("{}", error_or_result.error());
    else
        builder.append_formatted("{}", error_or_result);
    auto view = builder.string_view();
    return std::string(view.characters_without_null_termination(), view.length());
}

inline StringView view_of(std::string const& text)
{
    return {text.data(), text.size()};
}

inline ReadonlyBytes bytes_of(std::string const& text)
{
    return {reinterpret_cast<u8 const*>(text.data()), text.size()};
}

inline std::string text_of(ReadonlyBytes bytes)
{
    return {reinterpret_cast<char const*>(bytes.data()), bytes.size()};
}
