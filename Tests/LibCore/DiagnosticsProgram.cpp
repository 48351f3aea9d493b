// A stand-in for a service's start-up, for tests that need a real process:
// crash reporting, waiting for a debugger and the statistics log, set up in
// a service's order, then an optional failure and an optional spell of the
// event loop.

#include <AK/Format.h>
#include <AK/StringView.h>
#include <AK/Vector.h>
#include <LibCore/ArgsParser.h>
#include <LibCore/CrashReportData.h>
#include <LibCore/EventLoop.h>
#include <LibCore/Process.h>
#include <LibCore/StatsLog.h>
#include <LibCore/Timer.h>

namespace {

// Kept out of line so that the failure happens in a stack frame of its own.
NEVER_INLINE void check_invariant(bool holds)
{
    VERIFY(holds);
}

NEVER_INLINE void dereference_null()
{
    // The pointer itself is volatile as well as the int, so the compiler must load it and perform
    // the store instead of reasoning from the known null.
    int volatile* volatile pointer = nullptr;
    *pointer = 1;
}

// An empty or unknown name matches neither branch, and the program carries on.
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
    Vector<StringView> arguments;
    // The views point into argv, which lasts as long as the process, so the parsed options can
    // keep them.
    for (int index = 0; index < argc; ++index)
        arguments.append(StringView::from_c_string(argv[index]));

    StringView stats_log_dir;
    // Negative means that no descriptor was given; 0 is a valid one, hence the >= 0 test below.
    int crash_report_fd = -1;
    bool wait_for_debugger = false;
    StringView failure;
    int run_for_ms = 0;

    Core::ArgsParser args_parser;
    args_parser.add_option(stats_log_dir, Core::StatsLog::OPTION_HELP, Core::StatsLog::OPTION_NAME, 0, Core::StatsLog::OPTION_VALUE_NAME);
    args_parser.add_option(crash_report_fd, CrashReportData::OPTION_HELP, CrashReportData::OPTION_NAME, 0, CrashReportData::OPTION_VALUE_NAME);
    args_parser.add_option(wait_for_debugger, Core::Process::WAIT_FOR_DEBUGGER_OPTION_HELP, Core::Process::WAIT_FOR_DEBUGGER_OPTION_NAME, 0);
    args_parser.add_option(failure, "Fail this way once started", "fail", 0, "verify|null-dereference");
    args_parser.add_option(run_for_ms, "Run the event loop this long", "run-for-ms", 0, "milliseconds");
    args_parser.parse(arguments.span(), Core::ArgsParser::FailureBehavior::UsageAndExit);

    // Installed before the wait and the requested failure, so that both happen with the handler in
    // place. A failed installation only warns, whereas a statistics log error ends the program
    // with 1.
    if (crash_report_fd >= 0) {
        if (auto installed = CrashReportData::install(crash_report_fd); installed.is_error())
            warnln("Could not install crash report handler: {}", installed.error());
    }
    if (wait_for_debugger)
        Core::Process::wait_for_debugger();

    Core::EventLoop event_loop;
    auto stats_log = Core::StatsLog::try_create(stats_log_dir, "DiagnosticsProgram"sv);
    if (stats_log.is_error()) {
        warnln("\033[31;1mRuntime error\033[0m: {}", stats_log.error());
        return 1;
    }
    // Success can still carry a null log, so the value is tested separately from the error.
    if (stats_log.value())
        stats_log.value()->start_sampling({});

    fail(failure);
    // Without a positive duration the loop is never entered, and no timer is made.
    if (run_for_ms <= 0)
        return 0;
    auto stop = Core::Timer::create(Duration::from_milliseconds(run_for_ms), [&] { event_loop.quit(0); });
    stop->set_single_shot(true);
    stop->start();
    return event_loop.exec();
}
