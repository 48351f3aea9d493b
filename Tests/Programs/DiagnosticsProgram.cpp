// A stand-in for a service's start-up, for tests that need a real process:
// crash reporting, waiting for a debugger and the statistics log, set up in
// the order the services use, then an optional failure.
//
//   DiagnosticsProgram [--crash-report-fd fd] [--wait-for-debugger]
//                      [--fail verify|null-dereference]

#include <AK/Format.h>
#include <AK/StringUtils.h>
#include <AK/StringView.h>
#include <LibCore/CrashReportData.h>
#include <LibCore/Process.h>

namespace {

// A negative descriptor means no crash reporting and an empty failure means a normal end. The
// failure is a view into argv, not a copy.
struct Options {
    int crash_report_fd{-1};
    bool wait_for_debugger{false};
    StringView failure;
};

bool parse_options(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        auto const name = StringView::from_c_string(argv[i]);
        // Guards the reads of argv[++i] below. An option that needs a value but stands last falls
        // through to the final branch and is refused.
        bool const has_value = i + 1 < argc;
        if (name == "--wait-for-debugger"sv) {
            options.wait_for_debugger = true;
        } else if (name == "--crash-report-fd"sv && has_value) {
            auto fd = AK::StringUtils::parse_int<int>(StringView::from_c_string(argv[++i]));
            if (!fd.has_value())
                return false;
            options.crash_report_fd = fd.value();
        } else if (name == "--fail"sv && has_value) {
            options.failure = StringView::from_c_string(argv[++i]);
        } else {
            return false;
        }
    }
    return true;
}

// Kept out of line so that the failing check has a stack frame of its own.
NEVER_INLINE void check_invariant(bool holds)
{
    VERIFY(holds);
}

NEVER_INLINE void dereference_null()
{
    // The pointer itself is volatile, so the compiler has to read it at run time and cannot assume
    // null, and the volatile target keeps the store from being dropped.
    int volatile* volatile pointer = nullptr;
    *pointer = 1;
}

// An empty or unknown name matches neither case and returns, so main still ends with status 0.
void fail(StringView failure)
{
    if (failure == "verify"sv)
        check_invariant(false);
    else if (failure == "null-dereference"sv)
        dereference_null();
}

}

int main(int argc, char** argv)
{
    Options options;
    if (!parse_options(argc, argv, options)) {
        warnln("Usage: DiagnosticsProgram [--crash-report-fd fd] [--wait-for-debugger] [--fail verify|null-dereference]");
        return 2;
    }
    // Comes before the wait and the failure, so that both run with the handler in place. If it
    // cannot be installed, the program only warns and goes on.
    if (options.crash_report_fd >= 0) {
        if (auto result = CrashReportData::install(options.crash_report_fd); result.is_error())
            warnln("Could not install crash report handler: {}", result.error());
    }
    if (options.wait_for_debugger)
        Core::Process::wait_for_debugger();
    outln("Started");
    fail(options.failure);
    return 0;
}
