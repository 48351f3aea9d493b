#pragma once

#include <AK/ErrorOr.h>
#include <AK/GenericLexer.h>
#include <AK/JsonValue.h>
#include <AK/String.h>
#include <AK/StringView.h>
#include <AK/Types.h>

namespace AK {

// A strict reader of one JSON text: one value and nothing but whitespace
// after it; no comments, trailing commas or leading zeros; strings must come
// out as UTF-8. Every refusal is an error whose message starts "JsonParser: ".
// A parser is good for one parse.
class JsonParser : private GenericLexer {
public:
    // Bounds the recursion, so hostile input cannot exhaust the stack.
    static constexpr size_t max_nesting_depth = 512;

    explicit JsonParser(StringView input)
        : GenericLexer(input)
    {
    }

    ErrorOr<JsonValue> parse();

private:
    ErrorOr<JsonValue> parse_value();
    ErrorOr<JsonValue> parse_array();
    ErrorOr<JsonValue> parse_object();
    ErrorOr<JsonValue> parse_number();
    ErrorOr<JsonValue> parse_double(size_t start);
    ErrorOr<JsonValue> parse_literal(StringView literal, JsonValue, StringView error);
    ErrorOr<String> consume_and_unescape_string();
    ErrorOr<String> unescape_string_contents();
    ErrorOr<u32> consume_unicode_escape();
    Optional<u16> consume_code_unit();
    ErrorOr<void> enter_container();
    template<typename ParseItem>
    ErrorOr<void> parse_items(char close, StringView comma_before_close, ParseItem);
    void skip_whitespace();

    size_t m_nesting_depth{0};
};

}

using AK::JsonParser;
