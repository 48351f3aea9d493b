// Any text must tokenize under both policies and parse or be refused with a
// text, under every option set, without stopping. The lenient policy never
// fails and the strict one fails exactly where it finds a fault; whatever
// parses gives a pattern string that parses again to the same regular
// expression and names.

#include "../LibWebRTC/FuzzCheck.h"
#include "PatternTestHelpers.h"
#include <LibURL/SecondHalf/pattern/string.h>
#include <algorithm>

using namespace PatternTests;

namespace {

void check_tokens(std::string_view input)
{
    auto lenient = tokenize(input, TokenizePolicy::Lenient);
    fuzz_check(!lenient.is_error(), "the lenient policy never fails");
    auto const& tokens = lenient.value();
    fuzz_check(!tokens.empty() && tokens.back().type == TokenType::End, "the token list ends with End");
    fuzz_check(tokens.back().index == code_point_length(input), "End stands at the text's length");
    for (std::size_t i = 1; i < tokens.size(); ++i)
        fuzz_check(tokens[i - 1].index < tokens[i].index, "tokens start in order, one after another");
    bool const has_fault = std::any_of(tokens.begin(), tokens.end(), [](auto const& token) { return token.type == TokenType::InvalidChar; });
    auto strict = tokenize(input, TokenizePolicy::Strict);
    fuzz_check(strict.is_error() == has_fault, "the strict policy fails exactly where the lenient one finds a fault");
    if (!has_fault)
        fuzz_check(strict.value() == tokens, "without a fault both policies give the same tokens");
}

void check_round_trip(std::string_view input, PatternOptions const& options)
{
    auto parts = parse_pattern_string(input, options, percent_encode_non_ascii);
    if (parts.is_error())
        return;
    auto const first = generate_regular_expression_and_name_list(parts.value(), options);
    auto const pattern_string = generate_pattern_string(parts.value(), options);
    auto reparsed = parse_pattern_string(pattern_string, options, percent_encode_non_ascii);
    fuzz_check(!reparsed.is_error(), "a pattern string parses");
    auto const second = generate_regular_expression_and_name_list(reparsed.value(), options);
    fuzz_check(second.regular_expression == first.regular_expression, "a pattern string parses to the same regular expression");
    fuzz_check(second.name_list == first.name_list, "a pattern string parses to the same names");
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    check_tokens(input);
    for (auto const* options : {&default_options, &hostname_options, &pathname_options})
        check_round_trip(input, *options);
    return 0;
}
