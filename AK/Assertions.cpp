#include <AK/Assertions.h>
#include <AK/Backtrace.h>
#include <AK/CrashHooks.h>
#include <AK/Diagnostics.h>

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

    Detail::DiagnosticText text;
    text.append(Detail::stderr_is_terminal() ? "\033[31;1mVERIFICATION FAILED\033[0m: "sv : "VERIFICATION FAILED: "sv);
    text.append(StringView::from_c_string(assertion_text));
    text.append("\n"sv);
    Detail::write_to_stderr(text.view());
    ak_trap();
}
