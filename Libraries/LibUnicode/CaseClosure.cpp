#include <AK/Assertions.h>
#include <AK/Function.h>
#include <AK/IterationDecision.h>
#include <AK/StdLibExtras.h>
#include <AK/StringBuilder.h>
#include <AK/Utf8View.h>
#include <AK/Vector.h>
#include <LibUnicode/FFI/CharacterTypes.h>
#include <LibUnicode/ICU.h>
#include <unicode/uchar.h>
#include <unicode/uniset.h>

namespace {

constexpr u32 MAX_CODE_POINT = 0x10FFFF;

void for_each_member(icu::UnicodeSet const& set, Function<IterationDecision(u32)> const& callback)
{
    for (int32_t range = 0; range < set.getRangeCount(); ++range) {
        auto const end = static_cast<u32>(set.getRangeEnd(range));
        for (auto code_point = static_cast<u32>(set.getRangeStart(range)); code_point <= end; ++code_point) {
            if (callback(code_point) == IterationDecision::Break)
                return;
        }
    }
}

// The simple case fold of the code point and everything case-insensitively
// equivalent to it, the code point itself included, in ascending order.
// A value beyond the code space is equivalent only to itself (a set would
// pin it to U+10FFFF).
void for_each_case_equivalent(u32 code_point, Function<IterationDecision(u32)> const& callback)
{
    if (code_point > MAX_CODE_POINT) {
        callback(code_point);
        return;
    }
    auto const folded = u_foldCase(static_cast<UChar32>(code_point), U_FOLD_CASE_DEFAULT);
    icu::UnicodeSet closure{folded, folded};
    closure.closeOver(USET_CASE_INSENSITIVE);
    for_each_member(closure, callback);
}

// A property text, kept together so that the walks' callbacks capture one
// pointer to it and stay within the callback's inline storage.
struct PropertyQuery {
    char const* name;
    size_t name_length;
    char const* value;
    size_t value_length;

    bool matches(u32 code_point) const { return unicode_property_matches(code_point, name, name_length, value, value_length); }
};

enum class Quantifier {
    Some,
    Every,
};

// The walk stops at the first member whose answer settles the question.
bool closure_matches(u32 code_point, PropertyQuery const& query, Quantifier quantifier)
{
    bool const settling_answer = quantifier == Quantifier::Some;
    bool answer = !settling_answer;
    for_each_case_equivalent(code_point, [&answer, &query, settling_answer](u32 member) {
        if (query.matches(member) != settling_answer)
            return IterationDecision::Continue;
        answer = settling_answer;
        return IterationDecision::Break;
    });
    return answer;
}

// The full case mapping of one scalar value, in code points; empty when ICU
// cannot map it.
Vector<u32> map_code_point(u32 code_point, ErrorOr<String> (*mapping)(StringView, Optional<StringView>))
{
    StringBuilder builder;
    builder.append_code_point(code_point);
    auto const text = builder.to_string();
    if (text.is_error())
        return {};
    auto const mapped = mapping(text.value(), {});
    if (mapped.is_error())
        return {};
    Vector<u32> code_points;
    for (auto const member : Utf8View{mapped.value().view()})
        code_points.append(member);
    return code_points;
}

bool is_scalar_value(u32 code_point) { return code_point <= MAX_CODE_POINT && (code_point < 0xD800 || code_point > 0xDFFF); }

u32 first_of_mapping(u32 code_point, ErrorOr<String> (*mapping)(StringView, Optional<StringView>))
{
    if (!is_scalar_value(code_point))
        return code_point;
    auto const mapped = map_code_point(code_point, mapping);
    return mapped.is_empty() ? code_point : mapped.first();
}

// The uppercase of a non-ASCII code point when that is one code point that
// is not ASCII itself (U+017F, whose uppercase is S, stays as it is).
u32 canonicalize_non_ascii(u32 code_point)
{
    auto const uppercase = map_code_point(code_point, Unicode::to_uppercase);
    if (uppercase.size() != 1)
        return code_point;
    return uppercase.first() < 0x80 ? code_point : uppercase.first();
}

}

extern "C" bool unicode_property_matches_case_insensitive(uint32_t code_point, char const* name, size_t name_length, char const* value, size_t value_length)
{
    return closure_matches(code_point, {name, name_length, value, value_length}, Quantifier::Some);
}

extern "C" bool unicode_property_all_case_equivalents_match(uint32_t code_point, char const* name, size_t name_length, char const* value, size_t value_length)
{
    return closure_matches(code_point, {name, name_length, value, value_length}, Quantifier::Every);
}

extern "C" uint32_t unicode_get_case_closure(uint32_t code_point, uint32_t* buffer, uint32_t capacity)
{
    VERIFY(buffer != nullptr || capacity == 0);
    u32 count = 0;
    for_each_case_equivalent(code_point, [&](u32 member) {
        if (count == capacity)
            return IterationDecision::Break;
        buffer[count++] = member;
        return IterationDecision::Continue;
    });
    return count;
}

extern "C" uint32_t unicode_first_of_full_uppercase(uint32_t code_point)
{
    return first_of_mapping(code_point, Unicode::to_uppercase);
}

extern "C" uint32_t unicode_first_of_full_lowercase(uint32_t code_point)
{
    return first_of_mapping(code_point, Unicode::to_lowercase);
}

extern "C" uint32_t unicode_canonicalize(uint32_t code_point, bool unicode_mode)
{
    if (unicode_mode)
        return static_cast<u32>(u_foldCase(static_cast<UChar32>(code_point), U_FOLD_CASE_DEFAULT));
    if (code_point < 0x80)
        return code_point >= 'a' && code_point <= 'z' ? code_point - 0x20 : code_point;
    VERIFY(code_point <= MAX_CODE_POINT);
    return canonicalize_non_ascii(code_point);
}

extern "C" bool unicode_range_matches_case_insensitive(uint32_t code_point, uint32_t range_start, uint32_t range_end, bool unicode_mode)
{
    if (range_start <= code_point && code_point <= range_end)
        return true;
    // No code point is case-equivalent to a value beyond the code space (a
    // set would pin it to U+10FFFF).
    if (code_point > MAX_CODE_POINT || range_start > MAX_CODE_POINT)
        return false;
    range_end = min(range_end, MAX_CODE_POINT);

    icu::UnicodeSet closure{static_cast<UChar32>(code_point), static_cast<UChar32>(code_point)};
    closure.closeOver(USET_CASE_INSENSITIVE);
    closure.retain(static_cast<UChar32>(range_start), static_cast<UChar32>(range_end));
    if (closure.isEmpty())
        return false;

    auto const canonical = unicode_canonicalize(code_point, unicode_mode);
    bool matches = false;
    for_each_member(closure, [&](u32 member) {
        matches = unicode_canonicalize(member, unicode_mode) == canonical;
        return matches ? IterationDecision::Break : IterationDecision::Continue;
    });
    return matches;
}
