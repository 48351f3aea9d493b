#include <AK/Assertions.h>
#include <AK/Backtrace.h>
#include <AK/CrashHooks.h>
#include <AK/Format.h>
#include <unistd.h>

using namespace AK;

extern "C" NEVER_INLINE void ak_trap(void)
{
    // Frames 0 to 2 are the backtrace capture, this trap and the failure path.
    dump_backtrace(3);
    __builtin_trap();
}

extern "C" NEVER_INLINE void ak_verification_failed(char const* assertion_text)
{
    if (ak_assertion_handler)
        ak_assertion_handler(assertion_text);
    if (auto hook = crash_reason_hook())
        hook(static_cast<u32>(CrashReasonKind::AssertionFailure), assertion_text);

    // A check that fails again while its own report is formatted goes
    // straight to the trap.
    static thread_local bool t_reporting;
    if (!exchange(t_reporting, true)) {
        if (isatty(STDERR_FILENO) == 1)
            warnln("\033[31;1mVERIFICATION FAILED\033[0m: {}", assertion_text);
        else
            warnln("VERIFICATION FAILED: {}", assertion_text);
    }
    ak_trap();
}
