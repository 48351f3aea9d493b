/*
 * Lets each thread report a MUST failure once, with a coloured headline only on a terminal.
 */
#include <AK/Try.h>
#include <unistd.h>

namespace AK::Detail {

static thread_local bool t_reporting_must_failure;

bool begin_must_failure_report()
{
    return !exchange(t_reporting_must_failure, true);
}

StringView must_failure_headline()
{
    return isatty(STDERR_FILENO) == 1 ? "\033[31;1mUNEXPECTED ERROR\033[0m"sv : "UNEXPECTED ERROR"sv;
}

}
