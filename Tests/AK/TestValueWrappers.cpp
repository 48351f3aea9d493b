/*
 * Exercises the small value types: optionals, variants, arrays, spans and clamp. The first test
 * uses them as intended; the second breaks one precondition per row and expects the named check in
 * the named header to stop the program.
 */
#include <AK/Array.h>
#include <AK/ErrorOr.h>
#include <AK/Optional.h>
#include <AK/Span.h>
#include <AK/StdLibExtras.h>
#include <AK/Variant.h>
#include <ExpectFailure.h>
#include <functional>
#include <gtest/gtest.h>
#include <string>

using TestSupport::stops_verifying;

TEST(ValueWrappers, HoldTheirValues)
{
    Optional<std::string> text;
    EXPECT_FALSE(text.has_value());
    text = std::string{"kept"};
    EXPECT_EQ(text.value_or("none"), "kept");
    // Taking the value out also empties the optional, as the next check shows; value_or above
    // leaves it in place.
    EXPECT_EQ(text.release_value(), "kept");
    EXPECT_FALSE(text.has_value());

    int number = 4;
    // Refers to number and holds no copy, so the assignment through it changes number itself.
    Optional<int&> reference{number};
    *reference = 5;
    EXPECT_EQ(number, 5);

    Variant<int, std::string> variant{std::string{"text"}};
    EXPECT_TRUE(variant.has<std::string>());
    variant = 3;
    EXPECT_EQ(variant.visit([](int value) { return value; }, [](std::string const&) { return -1; }), 3);

    Array values{1, 2, 3};
    EXPECT_EQ(values.span().slice(1).size(), 2u);
    EXPECT_EQ(clamp(7, 1, 5), 5);
}

TEST(ValueWrappers, BrokenPreconditionsStop)
{
    struct Case {
        char const* condition;
        char const* file;
        std::function<void()> body;
    };
    // The span points here. Static storage keeps the elements alive apart from the lambdas, which
    // capture only the span by value.
    static int storage[4];
    Span<int> span{storage, 4};
    // With four elements, slice(2, 3) would end at 5. slice(2, SIZE_MAX) needs its own check,
    // because 2 + SIZE_MAX wraps round to 1 and would pass the comparison with the size. Copying
    // four elements into slice(1), which has three, fails on the target's size.
    Case const cases[] = {
        {"self.m_has_value", "AK/Optional.h", [] { Optional<int> empty; (void)empty.value(); }},
        {"self.m_has_value", "AK/Optional.h", [] { Optional<int> const empty; (void)*empty; }},
        {"m_has_value", "AK/Optional.h", [] { Optional<int> empty; (void)empty.release_value(); }},
        {"self.has_value()", "AK/Optional.h", [] { Optional<int&> empty; (void)empty.value(); }},
        {"has<T>()", "AK/Variant.h", [] { Variant<int, float> variant { 1 }; (void)variant.get<float>(); }},
        {"start + length <= size()", "AK/Span.h", [=] { (void)span.slice(2, 3); }},
        {"!Checked<size_t>::addition_would_overflow(start, length)", "AK/Span.h", [=] { (void)span.slice(2, SIZE_MAX); }},
        {"start <= size()", "AK/Span.h", [=] { (void)span.slice(5); }},
        {"index < this->m_size", "AK/Span.h", [=] { (void)span[4]; }},
        {"other.size() >= size()", "AK/Span.h", [=] { (void)span.copy_to(span.slice(1)); }},
        {"index < size()", "AK/Array.h", [] { Array<int, 2> array {}; (void)array[2]; }},
        {"max >= min", "AK/StdLibExtras.h", [] { (void)clamp(1, 5, 2); }},
    };
    for (auto const& test_case : cases)
        EXPECT_TRUE(stops_verifying(test_case.body, test_case.condition, test_case.file)) << test_case.condition;
}
