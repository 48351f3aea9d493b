/*
 * Checks how errors are built, passed on by TRY and turned into a fatal report by MUST. Cases that
 * must stop run in a child process, and the parent inspects the signal and the report on standard
 * error. Two error types defined here show that MUST can report types other than Error through
 * their formatters, even when the formatter itself fails.
 */
#include <AK/ErrorOr.h>
#include <AK/Try.h>
#include <ChildProcess.h>
#include <csignal>
#include <gtest/gtest.h>

using TestSupport::ErrorStream;
using TestSupport::run_in_child;

static ErrorOr<int> fail_with_bad_descriptor() { return Error::from_syscall("lseek"sv, 9); }
static ErrorOr<int> succeed_with_seven() { return 7; }

// TRY returns from this function when source fails, so the addition runs only for a value. Taking
// a function pointer lets one body serve both outcomes.
static ErrorOr<int> add_one_through_try(ErrorOr<int> (*source)())
{
    int value = TRY(source());
    return value + 1;
}

TEST(Error, KindsKeepTheirFields)
{
    auto errno_error = Error::from_errno(12);
    EXPECT_EQ(errno_error.kind(), Error::Kind::Errno);
    EXPECT_EQ(errno_error.code(), 12);
    EXPECT_TRUE(errno_error.string_literal().is_empty());

    auto syscall_error = Error::from_syscall("lseek"sv, 9);
    EXPECT_EQ(syscall_error.kind(), Error::Kind::Syscall);
    EXPECT_EQ(syscall_error.string_literal(), "lseek"sv);
    EXPECT_EQ(syscall_error.code(), 9);

    auto literal = Error::from_string_literal("Bad thing"sv);
    EXPECT_EQ(literal.kind(), Error::Kind::StringLiteral);
    // A literal error has no errno, and its code reads as 0.
    EXPECT_EQ(literal.code(), 0);
}

TEST(Error, TryPropagatesErrorsAndYieldsValues)
{
    auto failed = add_one_through_try(fail_with_bad_descriptor);
    ASSERT_TRUE(failed.is_error());
    EXPECT_EQ(failed.error().string_literal(), "lseek"sv);

    auto succeeded = add_one_through_try(succeed_with_seven);
    ASSERT_FALSE(succeeded.is_error());
    EXPECT_EQ(succeeded.value(), 8);
}

TEST(Error, ErrorOrVoidHoldsNothingOrAnError)
{
    // Default construction means success.
    ErrorOr<void> nothing;
    EXPECT_FALSE(nothing.is_error());
    ErrorOr<void> failure = Error::from_errno(5);
    EXPECT_TRUE(failure.is_error());
    EXPECT_EQ(failure.error().code(), 5);
}

TEST(Error, FromErrnoZeroIsABrokenInvariant)
{
    auto outcome = run_in_child([] { (void)Error::from_errno(0); });
    EXPECT_EQ(outcome.signal, SIGILL);
    // rfind from position 0 can match only at the start, so this is a prefix test. The expected
    // text stops before the line number, which may then change freely.
    EXPECT_EQ(outcome.standard_error.rfind("VERIFICATION FAILED: code != 0 at AK/Error.h:", 0), 0u) << outcome.standard_error;
}

TEST(Error, ReadingTheWrongAlternativeIsABrokenInvariant)
{
    auto outcome = run_in_child([] {
        ErrorOr<int> result = Error::from_errno(1);
        (void)result.value();
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    EXPECT_NE(outcome.standard_error.find("VERIFICATION FAILED: has<T>() at AK/Variant.h:"), std::string::npos) << outcome.standard_error;
}

TEST(Must, OnAValueWritesNothing)
{
    auto outcome = run_in_child([] {
        int value = MUST(succeed_with_seven());
        // The child tells the parent about a wrong value through its exit status; 3 keeps that
        // apart from the normal 0.
        if (value != 7)
            _exit(3);
    });
    EXPECT_EQ(outcome.exit_status, 0);
    EXPECT_EQ(outcome.standard_error, "");
}

TEST(Must, OnAnErrorReportsAndTraps)
{
    int must_line = 0;
    auto outcome = run_in_child([&] {
        must_line = __LINE__ + 1;
        (void)MUST(fail_with_bad_descriptor());
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    std::string expected_start = "UNEXPECTED ERROR: lseek: Bad file descriptor (errno=9) at Tests/AK/TestError.cpp:";
    EXPECT_EQ(outcome.standard_error.rfind(expected_start, 0), 0u) << outcome.standard_error;
    // The backtrace follows the report line.
    auto first_line_end = outcome.standard_error.find('\n');
    ASSERT_NE(first_line_end, std::string::npos);
    // Something must follow the newline that ends the report.
    EXPECT_GT(outcome.standard_error.size(), first_line_end + 1);
    EXPECT_NE(outcome.standard_error.find("Stack trace"), std::string::npos);
}

TEST(Must, OnATerminalTheReportIsColoured)
{
    auto outcome = run_in_child([] { (void)MUST(fail_with_bad_descriptor()); }, ErrorStream::Terminal);
    EXPECT_EQ(outcome.signal, SIGILL);
    // Only the leading words are coloured. The prefix ends before the line does, so newline
    // translation by the terminal has no influence.
    std::string expected_start = "\033[31;1mUNEXPECTED ERROR\033[0m: lseek: Bad file descriptor (errno=9) at Tests/AK/TestError.cpp:";
    EXPECT_EQ(outcome.standard_error.rfind(expected_start, 0), 0u) << outcome.standard_error;
}

namespace {

// Has no relation to Error; its formatter below is what lets MUST print it.
struct DecoderError {
    int category;
    char const* description;
};

// Formatting this error fails, as formatting under exhausted memory would.
struct UnprintableError {
};

}

template<>
struct AK::Formatter<DecoderError> : Formatter<FormatString> {
    ErrorOr<void> format(FormatBuilder& builder, DecoderError const& error)
    {
        // Passing the work to the FormatString formatter builds the text from a format string, as
        // in "category 2: bad frame".
        return Formatter<FormatString>::format(builder, "category {}: {}"sv, error.category, error.description);
    }
};

template<>
struct AK::Formatter<UnprintableError> : Formatter<StringView> {
    ErrorOr<void> format(FormatBuilder&, UnprintableError const&)
    {
        // Fails through MUST instead of returning the error, so a second fatal report begins while
        // the first is still being written. The return below only satisfies the signature.
        MUST(ErrorOr<void>(Error::from_errno(ENOMEM)));
        return {};
    }
};

TEST(Must, ReportsAnyErrorTypeThroughItsFormatter)
{
    auto outcome = run_in_child([] {
        // Assigning the error type selects the error side of the ErrorOr.
        ErrorOr<int, DecoderError> result = DecoderError { 2, "bad frame" };
        (void)MUST(move(result));
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    EXPECT_EQ(outcome.standard_error.rfind("UNEXPECTED ERROR: category 2: bad frame at Tests/AK/TestError.cpp:", 0), 0u) << outcome.standard_error;
}

TEST(Must, FailureWhileFormattingTheReportStillEndsInATrap)
{
    auto outcome = run_in_child([] {
        ErrorOr<int, UnprintableError> result = UnprintableError {};
        (void)MUST(move(result));
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    // Only the opening words are fixed, as the error's own text cannot be produced. The trap and
    // the stack trace must still come, which means the nested failure may neither loop nor end the
    // process early.
    EXPECT_EQ(outcome.standard_error.rfind("UNEXPECTED ERROR", 0), 0u) << outcome.standard_error;
    EXPECT_NE(outcome.standard_error.find("Stack trace"), std::string::npos) << outcome.standard_error;
}
