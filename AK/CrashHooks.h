#pragma once

#include <AK/StringView.h>
#include <AK/Types.h>

namespace AK {

// Kinds handed to the crash reason hook.
enum class CrashReasonKind : u32 {
    AssertionFailure = 0,
    SecondHalfPanic = 2,
};

struct BacktraceFrameRecord {
    u64 address { 0 };
    StringView symbol;
    StringView file;
    u32 line { 0 };
    u32 column { 0 };
    bool is_inline { false };
};

using CrashReasonHook = void (*)(u32 kind, char const* text);
using CrashFrameHook = void (*)(BacktraceFrameRecord const* frames, u64 count);

// Set once at start-up, before other threads exist; read on failure paths.
void set_crash_reason_hook(CrashReasonHook);
void set_crash_frame_hook(CrashFrameHook);
CrashReasonHook crash_reason_hook();
CrashFrameHook crash_frame_hook();

}
