// URL patterns through their flat entries: the input's lines are a
// constructor string or init fields, a base, and texts to match. Creating
// and matching must answer (a pattern, a text, a match or not) and never
// stop, and every handed-out text is freed again.

#include "../LibWebRTC/FuzzCheck.h"
#include <LibURL/FFI/URLPattern.h>
#include <string_view>
#include <vector>

namespace {

// The lines are views into the input, which must outlive them. A final newline adds no empty line,
// but inner ones do: "a\n\nb" gives "a", "" and "b".
std::vector<std::string_view> lines_of(std::string_view input)
{
    std::vector<std::string_view> lines;
    while (!input.empty() && lines.size() < 12) {
        auto const end = input.find('\n');
        lines.push_back(input.substr(0, end));
        // Without this break, npos + 1 would wrap to 0, nothing would be removed and the last line
        // would repeat up to the limit.
        if (end == std::string_view::npos)
            break;
        input.remove_prefix(end + 1);
    }
    return lines;
}

uint8_t const* bytes(std::string_view text) { return reinterpret_cast<uint8_t const*>(text.data()); }

// Called after success and failure alike, so a null pointer with length 0 is passed on to the free
// entry as well.
void free_error(uint8_t* error, size_t length)
{
    fuzz_check((error == nullptr) == (length == 0), "an error text comes with its length");
    url_pattern_free_string(error, length);
}

void result_callback(void* context, URLPatternResultFFI const* result)
{
    // Counted before the null test, so an answer without a result still counts as one call.
    ++*static_cast<int*>(context);
    if (!result)
        return;
    for (auto const& component : result->components) {
        for (uint64_t i = 0; i < component.group_count; ++i)
            fuzz_check(component.groups[i].has_value <= 1, "has-value is a boolean byte");
    }
}

URLPatternInitFFI init_from(std::vector<std::string_view> const& lines, std::size_t first)
{
    URLPatternInitFFI init {};
    for (std::size_t i = 0; i < 9 && first + i < lines.size(); ++i) {
        auto const line = lines[first + i];
        // An empty line leaves the field absent, so both kinds occur.
        init.fields[i] = {static_cast<uint8_t>(line.empty() ? 0 : 1), bytes(line), line.size()};
    }
    return init;
}

void match_all(URLPatternHandle* pattern, std::vector<std::string_view> const& lines)
{
    for (std::size_t i = 2; i < lines.size(); ++i) {
        uint8_t* error = nullptr;
        size_t error_length = 0;
        int calls = 0;
        // Reaching i = 2 means that lines[1] exists. Even-numbered lines are matched against it as
        // base, odd ones without; an empty base goes in as null.
        auto const base = i % 2 == 0 ? lines[1] : std::string_view{};
        bool const answered = url_pattern_exec_string(pattern, bytes(lines[i]), lines[i].size(), base.empty() ? nullptr : bytes(base), base.size(), &error,
            &error_length, &calls, result_callback);
        fuzz_check(calls == (answered ? 1 : 0), "the callback runs once exactly when the entry answers");
        free_error(error, error_length);
        (void)url_pattern_test_string(pattern, bytes(lines[i]), lines[i].size(), nullptr, 0);
    }
    auto const init = init_from(lines, 1);
    int calls = 0;
    uint8_t* error = nullptr;
    size_t error_length = 0;
    bool const answered = url_pattern_exec_init(pattern, &init, &error, &error_length, &calls, result_callback);
    fuzz_check(calls == (answered ? 1 : 0), "the callback runs once exactly when the entry answers");
    free_error(error, error_length);
    for (uint8_t index = 0; index < 8; ++index) {
        uint8_t const* text = nullptr;
        size_t length = 0;
        url_pattern_component_pattern_string(pattern, index, &text, &length);
        fuzz_check(text != nullptr || length == 0, "a pattern string is there");
    }
    (void)url_pattern_has_regexp_groups(pattern);
}

}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto const lines = lines_of(std::string_view(reinterpret_cast<char const*>(data), size));
    // Only an empty input has no lines; a lone newline gives one empty line and goes on.
    if (lines.empty())
        return 0;
    uint8_t* error = nullptr;
    size_t error_length = 0;
    auto const base = lines.size() > 1 ? lines[1] : std::string_view{};
    // An empty second line is passed as a non-null base of length 0, unlike in match_all. The
    // parity of the input size sets the last option.
    auto* from_string = url_pattern_create_from_string(bytes(lines[0]), lines[0].size(), lines.size() > 1 ? bytes(base) : nullptr, base.size(),
        static_cast<uint8_t>(size % 2), &error, &error_length);
    fuzz_check((from_string == nullptr) || error == nullptr, "a created pattern hands out no error");
    free_error(error, error_length);
    if (from_string)
        match_all(from_string, lines);
    url_pattern_free(from_string);

    // The earlier error text has been freed, so the pair must be cleared or free_error could see
    // the stale pointer again.
    error = nullptr;
    error_length = 0;
    auto init = init_from(lines, 0);
    // Creation never sees field 8, even with nine lines or more; the init that match_all builds
    // may still carry it.
    init.fields[8].present = 0;
    auto* from_init = url_pattern_create_from_init(&init, 1, &error, &error_length);
    free_error(error, error_length);
    if (from_init)
        match_all(from_init, lines);
    url_pattern_free(from_init);
    return 0;
}
