/*
 * Turns the command line into options, then runs the start-up steps in a fixed order: crash
 * handler, debugger wait, preparation, sandbox, service. An error from the sandbox ends the start
 * before the service is entered, while a crash handler that cannot be installed only causes a
 * warning.
 */
#include <AK/Format.h>
#include <AK/Try.h>
#include <LibCore/ArgsParser.h>
#include <LibCore/CrashReportData.h>
#include <LibCore/Process.h>
#include <LibWebRTC/FFI/Service.h>
#include <Services/Tessaline/SandboxPolicy.h>
#include <Services/Tessaline/ServiceStartUp.h>

namespace Tessaline {

struct ServiceOptions {
    // Negative means no descriptor was passed, and no crash handler is installed.
    int crash_report_fd{-1};
    StringView mach_server_name;
    bool wait_for_debugger{false};
    bool disable_sandbox{false};
    bool disable_network{false};
};

static void register_options(Core::ArgsParser& parser, ServiceOptions& options)
{
    using HideMode = Core::ArgsParser::OptionHideMode;
    parser.add_option(options.crash_report_fd, Core::CrashReportData::OPTION_HELP, Core::CrashReportData::OPTION_NAME, 0, Core::CrashReportData::OPTION_VALUE_NAME, HideMode::Visible);
    parser.add_option(options.mach_server_name, "Mach server name", "mach-server-name", 0, "mach_server_name", HideMode::Visible);
    parser.add_option(options.wait_for_debugger, Core::Process::WAIT_FOR_DEBUGGER_OPTION_HELP, Core::Process::WAIT_FOR_DEBUGGER_OPTION_NAME, 0, HideMode::Visible);
    parser.add_option(options.disable_sandbox, "Disable process sandboxing", "disable-sandbox", 0, HideMode::Visible);
    parser.add_option(options.disable_network, "Disable network access, as when a proxy is configured", "disable-network", 0, HideMode::Visible);
}

ErrorOr<int> run_service(MainArguments arguments)
{
    ServiceOptions options;
    Core::ArgsParser args_parser;
    register_options(args_parser, options);
    args_parser.parse(arguments.strings, Core::ArgsParser::FailureBehavior::UsageAndExit);

    if (options.crash_report_fd >= 0) {
        if (auto result = Core::CrashReportData::install(options.crash_report_fd); result.is_error())
            warnln("Could not install crash report handler: {}", result.error());
    }

    // Waiting comes before the sandbox, so a debugger can attach first and follow its set-up.
    if (options.wait_for_debugger)
        Core::Process::wait_for_debugger();

    webrtc_service_prepare_before_sandbox();

    // One value feeds both the filter and the service, so the service is not told it has a network
    // while the filter lacks the network rules.
    bool const network_enabled = !options.disable_network;
    if (!options.disable_sandbox)
        TRY(apply_service_sandbox(options.mach_server_name, network_enabled));

    return webrtc_service_entry(options.mach_server_name.bytes(), options.mach_server_name.length(), network_enabled);
}

}
