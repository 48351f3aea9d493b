/*
 * Keeps the two process-wide crash hooks in plain static pointers, which stay null until a setter
 * stores something.
 */
#include <AK/CrashHooks.h>

namespace AK {

static CrashReasonHook s_crash_reason_hook;
static CrashFrameHook s_crash_frame_hook;

void set_crash_reason_hook(CrashReasonHook hook) { s_crash_reason_hook = hook; }
void set_crash_frame_hook(CrashFrameHook hook) { s_crash_frame_hook = hook; }
CrashReasonHook crash_reason_hook() { return s_crash_reason_hook; }
CrashFrameHook crash_frame_hook() { return s_crash_frame_hook; }

}
