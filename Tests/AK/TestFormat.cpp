/*
 * Checks formatted output from the grammar of format strings through integers, text, floats,
 * errors and user types to the UTF-16 target. Cases with a result go through the format helper and
 * are compared as tables. Specifiers that are refused must stop the process, and those tables name
 * the failed condition and its source file. Rewording or moving such a check in the library
 * therefore means updating the matching row here.
 */
#include <AK/Format.h>
#include <AK/StringBuilder.h>
#include <AK/Utf16String.h>
#include <AK/Utf16StringBuilder.h>
#include <ChildProcess.h>
#include <ExpectFailure.h>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <string>

using TestSupport::run_in_child;
using TestSupport::stops_verifying;

// The view points into the builder, so the text is copied into a std::string before the builder
// goes away.
template<typename... Parameters>
static std::string format(AK::FormatStringArgument fmtstr, Parameters const&... parameters)
{
    StringBuilder builder;
    builder.append_formatted(fmtstr, parameters...);
    auto view = builder.string_view();
    return { view.characters_without_null_termination(), view.length() };
}

// actual is computed while the table is being built, so a format that stops the process does so
// before the first comparison. expected ends at its first null byte and cannot describe output
// that contains one.
struct Case {
    std::string actual;
    char const* expected;
};

static void expect_cases(std::initializer_list<Case> cases)
{
    for (auto const& [actual, expected] : cases)
        EXPECT_EQ(actual, expected);
}

TEST(FormatString, BracesIndicesAndWidthArguments)
{
    // Explicit indices leave the automatic counter alone, so "{1} {0} {}" ends with argument 0
    // again. A nested "{}" takes the next argument after the value: in "{:{}}" with 7 and 4 the
    // width is 4. In "{:<<5}" the first "<" is the fill and the second the alignment. Surplus
    // arguments are ignored.
    expect_cases({
        { format("{{}}"), "{}" },
        { format("a}}b"), "a}b" },
        { format("{{{}}}", 5), "{5}" },
        { format("{1} {0} {}", "x", "y"), "y x x" },
        { format("{} {}", 1, 2, 3), "1 2" },
        { format("{:{}}", 7, 4), "   7" },
        { format("[{:.{2}}]", "abcdef", 0, 3), "[abc]" },
        { format("{:{1}}|{}", "ab", 4), "ab  |4" },
        { format("{:*^9}", "abc"), "***abc***" },
        { format("{:<<5}", "ab"), "ab<<<" },
        { format("{:010}", 42), "0000000042" },
        { format("{:0}", 42), "42" },
        { format("{:hex-dump}", "AB"sv), "4142" },
    });
}

TEST(FormatString, GrammarErrorsStopTheProcess)
{
    struct {
        // A plain function pointer, so the lambdas in the table cannot capture anything.
        void (*body)();
        char const* condition;
        // The file varies because a missing argument is caught by the bounds check in Span, not by
        // the parser.
        char const* file;
    } const cases[] = {
        { [] { (void)format("a}b"); }, "!next_is('}')", "AK/Format.cpp" },
        { [] { (void)format("{", 1); }, "false", "AK/Format.cpp" },
        { [] { (void)format("{:x", 1); }, "!is_eof()", "AK/Format.cpp" },
        { [] { (void)format("{} {}", 1); }, "index < this->m_size", "AK/Span.h" },
        { [] { (void)format("{:{}}", 1, -3); }, "value >= 0", "AK/Format.cpp" },
        { [] { (void)format("{:{}}", 1, "wide"); }, "TODO", "AK/Format.cpp" },
        { [] { (void)format("{:{x}}", 1, 2); }, "false", "AK/Format.cpp" },
        { [] { (void)format("{:{<5}}", 1); }, "!parser.next_is(is_any_of(\"{}\"sv))", "AK/Format.cpp" },
        { [] { (void)format("{:hex}", 1); }, "parser.is_eof()", "AK/Format.cpp" },
    };
    for (auto const& [body, condition, file] : cases)
        EXPECT_TRUE(stops_verifying(body, condition, file)) << condition;
}

TEST(FormatString, UnconsumedSpecifierIsLoggedBeforeStopping)
{
    // The 5 is taken as the width, which leaves "q" unread.
    auto outcome = run_in_child([] { (void)format("{:5q}", 1); });
    EXPECT_EQ(outcome.signal, SIGILL);
    // The logged signature is compared in full, so renaming parse or changing its parameters
    // changes this text.
    EXPECT_EQ(outcome.standard_error.rfind("void AK::StandardFormatter::parse(TypeErasedFormatParams &, FormatParser &) did not consume 'q'\n"
                                           "VERIFICATION FAILED: parser.is_eof() at AK/Format.cpp:",
                  0),
        0u)
        << outcome.standard_error;
}

TEST(FormatIntegers, BasesSignsPaddingAndSeparators)
{
    // Numbers align right unless told otherwise. With zero padding the width counts digits only:
    // "{:05}" of -42 gives five digits after the sign, and "{:#010x}" gives ten after "0x". An
    // explicit alignment switches zero padding off. Separators group by three in hexadecimal too.
    // A hex dump shows the value as eight bytes, lowest first, so 0x0102 starts with "0201"; a
    // width of 0 drops the text column.
    expect_cases({
        { format("{}", 0), "0" },
        { format("{}", std::numeric_limits<i64>::min()), "-9223372036854775808" },
        { format("{}", std::numeric_limits<u64>::max()), "18446744073709551615" },
        { format("{:x}", 255), "ff" },
        { format("{:#X}", 255), "0XFF" },
        { format("{:#o}", 8), "010" },
        { format("{:#b}", 5), "0b101" },
        { format("{:#B}", 5), "0B101" },
        { format("{:d}", 17u), "17" },
        { format("{:'}", 1234567), "1,234,567" },
        { format("{:'}", 123), "123" },
        { format("{:'x}", 0x123456), "123,456" },
        { format("{:+}", 5), "+5" },
        { format("{: }", 5), " 5" },
        { format("{:+}", -5), "-5" },
        { format("{:>6}", 42), "    42" },
        { format("{:6}", 42), "    42" },
        { format("{:<6}", 42), "42    " },
        { format("{:^6}", 42), "  42  " },
        { format("{:^7}", -42), "  -42  " },
        { format("{:05}", -42), "-00042" },
        { format("{:#010x}", 255), "0x00000000ff" },
        { format("{:<05}", 42), "42   " },
        { format("{:p}", 0), "0x0000000000000000" },
        { format("{:c}", 65), "A" },
        { format("{:>3c}", 65), "  A" },
        { format("{:hex-dump}", 0x0102), "0201000000000000    ........" },
        { format("{:00hex-dump}", 0x41), "4100000000000000" },
        { format("{}", reinterpret_cast<void*>(0xabc)), "0x0000000000000abc" },
    });
}

TEST(FormatIntegers, RefusedSpecifiersStopTheProcess)
{
    // A character must lie in 0 to 127, which rules out 200 and -1. The other rows ask for options
    // or modes that integers do not support and end in an unconditional failure.
    struct {
        void (*body)();
        char const* condition;
    } const cases[] = {
        { [] { (void)format("{:.3}", 1); }, "false" },
        { [] { (void)format("{:c}", 200); }, "value >= 0 && value <= 127" },
        { [] { (void)format("{:c}", -1); }, "value >= 0 && value <= 127" },
        { [] { (void)format("{:+c}", 65); }, "false" },
        { [] { (void)format("{:5p}", 1); }, "false" },
        { [] { (void)format("{:#p}", 1); }, "false" },
        { [] { (void)format("{:s}", 1); }, "false" },
        { [] { (void)format("{:f}", 1); }, "false" },
    };
    for (auto const& [body, condition] : cases)
        EXPECT_TRUE(stops_verifying(body, condition, "AK/Format.cpp")) << condition;
}

TEST(FormatText, StringsCharactersAndBooleans)
{
    // A typed variable is needed, since a bare nullptr would not select the C string formatter.
    char const* null_string = nullptr;
    // Text aligns left by default, and precision cuts it. Booleans follow the text rules unless a
    // number mode is given, and '\xff' prints as -1 because char is signed here. In a hex dump the
    // width is the number of bytes per line, so three bytes at width 2 take two lines. The fill
    // character replaces the four spaces before the text column, where the bytes 1 and 0x80 appear
    // as dots.
    expect_cases({
        { format("{:5}|", "abc"), "abc  |" },
        { format("{:.2}", "abc"), "ab" },
        { format("{:*^7}", "abc"), "**abc**" },
        { format("{:>5}", "abc"sv), "  abc" },
        { format("{}", null_string), "(null)" },
        { format("{}", true), "true" },
        { format("{:d}", true), "1" },
        { format("{:>6}", false), " false" },
        { format("{}", 'x'), "x" },
        { format("{:d}", '\xff'), "-1" },
        { format("{:x}", 'A'), "41" },
        { format("{:hex-dump}", 'A'), "41" },
        { format("{:2hex-dump}", "AB"sv), "4142    AB" },
        { format("{:2hex-dump}", "AB\x7f"sv), "4142    AB\n7f    \x7f" },
        { format("{:4hex-dump}", ""sv), "    " },
        { format("{:*>2hex-dump}", "\x01\x80"sv), "0180****.." },
    });
}

TEST(FormatText, RefusedSpecifiersStopTheProcess)
{
    // A boolean with "f" fails on a named condition, unlike the string rows above it.
    struct {
        void (*body)();
        char const* condition;
    } const cases[] = {
        { [] { (void)format("{:08}", "abc"); }, "false" },
        { [] { (void)format("{:+}", "abc"); }, "false" },
        { [] { (void)format("{:x}", "abc"); }, "false" },
        { [] { (void)format("{:f}", true); }, "is_text_mode(m_mode)" },
    };
    for (auto const& [body, condition] : cases)
        EXPECT_TRUE(stops_verifying(body, condition, "AK/Format.cpp")) << condition;
}

TEST(FormatFloats, ShortestTextAndItsRewrites)
{
    // Plain notation is used up to 1e20 and down to about 1e-6; 1e21 and 1e-7 switch to an
    // exponent. A large value such as 1.2345678901234567e21 shows every digit of the integer that
    // is stored, not the shortest form. Negative zero loses its sign. A float is printed with
    // float precision, so 0.1f stays "0.1", while 16777217 has already been rounded to 16777216
    // because a float holds 24 significant bits.
    expect_cases({
        { format("{}", 1.5), "1.5" },
        { format("{}", 1e21), "1e+21" },
        { format("{}", 1e20), "100000000000000000000" },
        { format("{}", 1e-7), "1e-7" },
        { format("{}", 1e-5), "0.00001" },
        { format("{}", 1.25e-6), "0.00000125" },
        { format("{}", 123456.0), "123456" },
        { format("{}", 100.0), "100" },
        { format("{}", -0.0), "0" },
        { format("{:+}", 2.5), "+2.5" },
        { format("{}", -2.5), "-2.5" },
        { format("{}", 1.2345678901234567e21), "1.234567890123456774144e+21" },
        { format("{}", 1e300), "1e+300" },
        { format("{}", 2.5e-300), "2.5e-300" },
        { format("{}", std::numeric_limits<double>::infinity()), "inf" },
        { format("{}", -std::numeric_limits<double>::infinity()), "-inf" },
        { format("{}", std::nan("")), "nan" },
        { format("{:A}", std::numeric_limits<double>::infinity()), "INF" },
        { format("{}", 0.1f), "0.1" },
        { format("{}", 16777217.0f), "16777216" },
    });
}

TEST(FormatFloats, PrecisionModesAndPadding)
{
    // Without a mode, precision is an upper limit and trailing zeros are dropped: "{:.3}" of 1.5
    // stays "1.5". Mode "f" keeps them and defaults to six decimals. In exponent form the
    // precision applies to the digits before the exponent. Ties go to the even digit, so 20.5
    // gives "20" and 2.5 gives "2". Floats align left by default, and the zero flag pads with
    // spaces: "{:08.2f}" gives "1.50" and four spaces.
    expect_cases({
        { format("{:.2}", 3.14159), "3.14" },
        { format("{:.3}", 1.5), "1.5" },
        { format("{:>8.3}", 3.14159), "   3.142" },
        { format("{:.2f}", 1.5), "1.50" },
        { format("{:f}", 1.5), "1.500000" },
        { format("{:8}|", 1.5), "1.5     |" },
        { format("{:08.2f}|", 1.5), "1.50    |" },
        { format("{:.2}", 100.0), "100" },
        { format("{:.0}", 20.5), "20" },
        { format("{:.0f}", 2.5), "2" },
        { format("{:.2}", 1.23456e-9), "1.23e-9" },
        { format("{:.1}", 1.2345678901234567e21), "1.2e+21" },
        { format("{:'}", 1234567.5), "1,234,567.5" },
        { format("{:'}", -1234.0), "-1,234" },
        { format("{:'.1f}", 123456.0), "123,456.0" },
        { format("{:a}", 1.5), "0x1.8p+0" },
        { format("{:A}", 3.0), "0X1.8P+1" },
        { format("{:.1a}", 1.0), "0x1.0p+0" },
        { format("{:^9}", 1.5), "   1.5   " },
        { format("{:*>6}", 0.25f), "**0.25" },
    });
}

TEST(FormatFloats, FixedTextLongerThanTheStackBufferIsWrittenWhole)
{
    auto text = format("{:.100f}", 1e308);
    ASSERT_EQ(text.size(), 309u + 1 + 100);
    EXPECT_EQ(text.substr(0, 4), "1000");
    EXPECT_EQ(text.substr(309), "." + std::string(100, '0'));
    // "0." and 400 decimals make 402 characters.
    EXPECT_EQ(format("{:.400f}", 0.5).size(), 402u);
}

TEST(FormatFloats, OverlongPrecisionIsAnError)
{
    StringBuilder builder;
    double const value = 1.0;
    AK::VariadicFormatParams<double> params { value };
    // The precision of 3'000'000'000 does not fit a 32-bit signed integer. vformat is called
    // directly because the helper above returns only text, and the error has to be seen here.
    auto result = AK::vformat(builder, "{:.3000000000f}"sv, params);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().code(), EOVERFLOW);
}

TEST(FormatFloats, RefusedPresentationStopsTheProcess)
{
    EXPECT_TRUE(stops_verifying([] { (void)format("{:x}", 1.5); }, "false", "AK/Format.cpp"));
}

TEST(FormatErrors, ErrorTextsFollowTheStringRules)
{
    auto syscall_error = Error::from_syscall("lseek"sv, 9);
    // Width and precision act on the finished message, not on its parts: the lseek text has 36
    // characters, so width 40 adds four spaces, and precision 5 leaves "lseek". An ErrorOr puts
    // braces around a value but prints an error bare.
    expect_cases({
        { format("{}", Error::from_errno(2)), "No such file or directory (errno=2)" },
        { format("{}", syscall_error), "lseek: Bad file descriptor (errno=9)" },
        { format("{}", Error::from_string_literal("Bad thing"sv)), "Bad thing" },
        { format("[{:>8}]", Error::from_string_literal(""sv)), "[        ]" },
        { format("{:.5}", syscall_error), "lseek" },
        { format("{:>40}", syscall_error), "    lseek: Bad file descriptor (errno=9)" },
        { format("{}", ErrorOr<int>(7)), "{7}" },
        { format("{:>5}", ErrorOr<int>(7)), "  {7}" },
        { format("{}", ErrorOr<int>(Error::from_string_literal("no"sv))), "no" },
    });
    EXPECT_TRUE(stops_verifying([] { (void)format("{:+}", Error::from_errno(1)); }, "false", "AK/Format.cpp"));
    EXPECT_TRUE(stops_verifying([] { (void)format("{:08}", Error::from_errno(1)); }, "false", "AK/Format.cpp"));
}

struct Point {
    int x;
    int y;
};

template<>
struct AK::Formatter<Point> : Formatter<FormatString> {
    ErrorOr<void> format(FormatBuilder& builder, Point const& point)
    {
        // The inherited formatter carries the specifier given for the Point and applies it to the
        // whole text.
        return Formatter<FormatString>::format(builder, "({}, {})"sv, point.x, point.y);
    }
};

TEST(FormatCustom, NestedFormatsTakeTheOuterSpecifier)
{
    // "(3, 4)" has six characters, so width 10 puts four spaces before the bracket rather than
    // before each number. The nested format uses its own arguments, and the outer "{}" after it
    // still receives 5. Precision 4 cuts "(10, 20)" to "(10,".
    expect_cases({
        { format("{}", Point { 1, -2 }), "(1, -2)" },
        { format("{:>10}|{}", Point { 3, 4 }, 5), "    (3, 4)|5" },
        { format("{:.4}", Point { 10, 20 }), "(10," },
    });
}

// Hands the UTF-16 builder to vformat directly, so formatters write to that target instead of
// having a finished byte string converted.
template<typename... Parameters>
static Utf16String format_utf16(AK::FormatStringArgument fmtstr, Parameters const&... parameters)
{
    Utf16StringBuilder builder;
    AK::VariadicFormatParams<Parameters...> variadic_format_params { parameters... };
    MUST(AK::vformat(builder, fmtstr.view, variadic_format_params));
    return builder.to_utf16_string();
}

TEST(FormatUtf16, WritesWhatTheByteTargetWritesAsUtf16)
{
    // Padding counts UTF-8 bytes on both targets: "\xC3\xA9" is one character but two bytes, so
    // width 6 adds four spaces. The long row mixes such text with literal braces and a user type.
    struct {
        Utf16String actual;
        std::string byte_target;
        char const* expected;
    } const cases[] = {
        { format_utf16("{} and {}", "h\xC3\xA9\xF0\x9F\x98\x80"sv, 42), format("{} and {}", "h\xC3\xA9\xF0\x9F\x98\x80"sv, 42), "h\xC3\xA9\xF0\x9F\x98\x80 and 42" },
        { format_utf16("[{:>6}|{:<4}|{:*^7}]", "\xC3\xA9"sv, 7, "ab"), format("[{:>6}|{:<4}|{:*^7}]", "\xC3\xA9"sv, 7, "ab"), "[    \xC3\xA9|7   |**ab***]" },
        { format_utf16("{:#x} {:+} {:08.3f} {} {:'}", 255, 5, 1.5, 1e21, 1234567), format("{:#x} {:+} {:08.3f} {} {:'}", 255, 5, 1.5, 1e21, 1234567), "0xff +5 1.500    1e+21 1,234,567" },
        { format_utf16("{:2hex-dump}", "ABC"sv), format("{:2hex-dump}", "ABC"sv), "4142    AB\n43    C" },
        { format_utf16("{{{}}} {:>10}", "caf\xC3\xA9 au lait \xE2\x82\xAC"sv, Point { 3, 4 }), format("{{{}}} {:>10}", "caf\xC3\xA9 au lait \xE2\x82\xAC"sv, Point { 3, 4 }), "{caf\xC3\xA9 au lait \xE2\x82\xAC}     (3, 4)" },
        { format_utf16("{}", Error::from_syscall("lseek"sv, 9)), format("{}", Error::from_syscall("lseek"sv, 9)), "lseek: Bad file descriptor (errno=9)" },
    };
    for (auto const& test : cases) {
        // Checking the byte target against the same literal shows which of the two targets has
        // drifted when a row fails.
        EXPECT_EQ(test.byte_target, test.expected);
        EXPECT_EQ(test.actual, Utf16String::from_utf8(StringView::from_c_string(test.expected))) << test.expected;
    }
}

TEST(FormatUtf16, BytesThatStandForThemselvesMustBeAscii)
{
    // The rule concerns the literal part of the format string; the rows above pass non-ASCII text
    // as arguments without trouble.
    EXPECT_TRUE(stops_verifying([] { (void)format_utf16("caf\xC3\xA9 {}", 1); }, "is_ascii(code_unit)", "AK/Utf16StringBuilder.cpp"));
}
