#pragma once

#include <AK/CrashHooks.h>
#include <AK/ErrorOr.h>
#include <AK/Types.h>
#include <signal.h>

namespace Core {

// Writes a binary crash report (see CrashReportDataLayout.h) into a
// descriptor handed over by the parent process: the signal, the reason of an
// assertion failure or panic, and the stack frames as module build ids and
// offsets. Everything after install() runs at crash time and is
// async-signal-safe: no allocation, no locks, positioned writes only.
class CrashReportData {
public:
    static constexpr char const* OPTION_NAME = "crash-report-fd";
    static constexpr char const* OPTION_VALUE_NAME = "fd";
    static constexpr char const* OPTION_HELP = "Descriptor for anonymous crash diagnostics";

    // The descriptor must take positioned writes (a regular file or a memfd).
    // Steps already done are not undone on failure.
    static ErrorOr<void> install(int report_fd);

    static void signal_handler(int signal, siginfo_t*, void* context);

    // For handlers of trapped system calls: a report for SIGSYS with the
    // given description. Ends the process.
    [[noreturn]] static void write_report_for_message(siginfo_t*, void* context, char const* text);

    // The crash reason and frame hooks of the base library.
    static void record_message(u32 kind, char const* text);
    static void record_backtrace(AK::BacktraceFrameRecord const* frames, u64 count);

    static void write_frame_count(u32 count);

private:
    [[noreturn]] static void write_report(int signal, siginfo_t*, void* context, char const* text);
};

}

using Core::CrashReportData;
