// The video decoding service's options, registered in the service's order;
// after a successful parse the program prints what each variable received.

#include <AK/Format.h>
#include <AK/StringView.h>
#include <AK/Vector.h>
#include <LibCore/ArgsParser.h>

int main(int argc, char** argv)
{
    // The views point into argv, which lasts as long as the program, so the parsed string options
    // need no copies either. Index 0, the program's name, is included because the parser expects
    // it.
    Vector<StringView> arguments;
    for (int index = 0; index < argc; ++index)
        arguments.append(StringView::from_c_string(argv[index]));

    // These initial values are the defaults: an option that is not given leaves its variable
    // untouched, so a missing crash-report-fd prints as -1.
    StringView stats_log_dir;
    int crash_report_fd = -1;
    StringView mach_server_name;
    bool wait_for_debugger = false;
    bool disable_sandbox = false;
    bool host_software_decoders = false;
    StringView gpu_device;
    StringView platform_features;

    Core::ArgsParser args_parser;
    // The parser keeps a reference to each variable and writes to it during parse(), so the
    // variables must outlive that call. The 0 means that the option has no single-letter form.
    args_parser.add_option(stats_log_dir, "Directory for process statistics logs", "stats-log-dir", 0, "directory");
    args_parser.add_option(crash_report_fd, "Descriptor for anonymous crash diagnostics", "crash-report-fd", 0, "fd");
    args_parser.add_option(mach_server_name, "Mach server name", "mach-server-name", 0, "mach_server_name");
    // A bool option is a plain switch: its presence sets the variable, so it names no value.
    args_parser.add_option(wait_for_debugger, "Wait for debugger", "wait-for-debugger", 0);
    args_parser.add_option(disable_sandbox, "Disable process sandboxing", "disable-sandbox", 0);
    args_parser.add_option(host_software_decoders, "Host software decoders, for testing", "host-software-decoders", 0);
    args_parser.add_option(gpu_device, "The GPU to decode on, as the Compositor identifies it", "gpu-device", 0, "identity");
    args_parser.add_option(platform_features, "The platform features the Browser decided this process may use", "platform-features", 0, "feature,...");
    // A bad command line prints the usage and ends the process here, so nothing below has to check
    // for failure.
    args_parser.parse(arguments.span(), Core::ArgsParser::FailureBehavior::UsageAndExit);

    outln("stats-log-dir={}", stats_log_dir);
    outln("crash-report-fd={}", crash_report_fd);
    outln("mach-server-name={}", mach_server_name);
    outln("wait-for-debugger={}", wait_for_debugger);
    outln("disable-sandbox={}", disable_sandbox);
    outln("host-software-decoders={}", host_software_decoders);
    outln("gpu-device={}", gpu_device);
    outln("platform-features={}", platform_features);
    return 0;
}
