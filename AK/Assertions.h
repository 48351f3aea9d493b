#pragma once

#include <AK/Platform.h>

extern "C" {

// Ends the process after a broken invariant: the assertion handler, the crash
// reason hook, the "VERIFICATION FAILED" line, a backtrace and a trap.
NO_RETURN void ak_verification_failed(char const* assertion_text);

// Prints a backtrace (skipping this function and the two failure frames above
// it) and executes an invalid-opcode trap.
NO_RETURN void ak_trap(void);

// Called first on a failed VERIFY when some loaded object defines it.
__attribute__((weak)) void ak_assertion_handler(char const* assertion_text);
}

// __FILE__ is relative to the source root: the build maps the root prefix away.
#define AK_ASSERTION_TEXT(condition) condition " at " __FILE__ ":" AK_STRINGIFY(__LINE__)

#define VERIFY(expr)                                                  \
    (__builtin_expect(!(expr), 0)                                     \
            ? ak_verification_failed(AK_ASSERTION_TEXT(#expr))        \
            : (void)0)

#define VERIFY_NOT_REACHED() ak_verification_failed(AK_ASSERTION_TEXT("false"))
#define TODO() ak_verification_failed(AK_ASSERTION_TEXT("TODO"))
