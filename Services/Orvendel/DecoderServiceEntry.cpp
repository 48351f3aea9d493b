/*
 * Brings the video decoding process up in a fixed order and then runs its event loop. The command
 * line is parsed into one ServiceOptions, the platform features are set from it, and those
 * features decide whether a GPU identity is looked at. The accepted identity steers two later
 * steps: whether the file-system policy admits the GPU driver's paths, and whether a Vulkan device
 * is created. FFmpeg is loaded before the first sandbox half, and the system-call filter goes on
 * before the IPC socket is taken over.
 */
#include <AK/Format.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/Try.h>
#include <LibCore/ArgsParser.h>
#include <LibCore/CrashReportData.h>
#include <LibCore/EventLoop.h>
#include <LibCore/Process.h>
#include <LibCore/StatsLog.h>
#include <LibIPC/TransportSocket.h>
#include <LibMediaCodecs/FFmpeg/SystemFFmpeg.h>
#include <LibMediaCodecs/GPUDeviceIdentity.h>
#include <LibMediaCodecs/Vulkan/VulkanVideoDevice.h>
#include <LibPlatformFeatures/ProcessFeatures.h>
#include <Services/Orvendel/ControlConnection.h>
#include <Services/Orvendel/DecoderRegistrations.h>
#include <Services/Orvendel/DecoderServiceEntry.h>
#include <Services/Orvendel/SandboxPolicy.h>

namespace Orvendel {

// The platform-feature list names processes by number; this is the video
// decoding service's.
static constexpr u8 decoder_service_process = 1;

// An option left out keeps its default here, so -1 means no crash report descriptor and an empty
// view means no text was given. The string views own nothing and are only valid while the text
// behind them is.
struct ServiceOptions {
    StringView stats_log_dir;
    int crash_report_fd{-1};
    StringView mach_server_name;
    bool wait_for_debugger{false};
    bool disable_sandbox{false};
    bool host_software_decoders{false};
    StringView gpu_device;
    StringView platform_features;
};

// Ties each field to its option. The fields get their values when the caller runs parse, so the
// options record must still be alive then.
static void register_options(Core::ArgsParser& parser, ServiceOptions& options)
{
    using HideMode = Core::ArgsParser::OptionHideMode;
    parser.add_option(options.stats_log_dir, Core::StatsLog::OPTION_HELP, Core::StatsLog::OPTION_NAME, 0, Core::StatsLog::OPTION_VALUE_NAME, HideMode::Visible);
    parser.add_option(options.crash_report_fd, Core::CrashReportData::OPTION_HELP, Core::CrashReportData::OPTION_NAME, 0, Core::CrashReportData::OPTION_VALUE_NAME, HideMode::Visible);
    parser.add_option(options.mach_server_name, "Mach server name", "mach-server-name", 0, "mach_server_name", HideMode::Visible);
    parser.add_option(options.wait_for_debugger, Core::Process::WAIT_FOR_DEBUGGER_OPTION_HELP, Core::Process::WAIT_FOR_DEBUGGER_OPTION_NAME, 0, HideMode::Visible);
    parser.add_option(options.disable_sandbox, "Disable process sandboxing", "disable-sandbox", 0, HideMode::Visible);
    parser.add_option(options.host_software_decoders, "Host software decoders, for testing", "host-software-decoders", 0, HideMode::Visible);
    parser.add_option(options.gpu_device, "The GPU to decode on, as the Compositor identifies it", "gpu-device", 0, "identity", HideMode::Visible);
    parser.add_option(options.platform_features, "The platform features the Browser decided this process may use", "platform-features", 0, "feature,...", HideMode::Visible);
}

// The identity is only looked at when the browser lets this process use
// Vulkan video; otherwise any text is ignored unparsed.
static ErrorOr<Optional<ByteBuffer>> accepted_gpu_device_identity(StringView text)
{
    // Reads the process-wide features, so they must have been set before this is called. Empty
    // text and a missing feature both give an empty result, not an error.
    if (text.is_empty() || !PlatformFeatures::current_process_features().has(PlatformFeatures::Feature::VulkanVideo))
        return Optional<ByteBuffer>{};
    // With the feature on, text that does not parse stops start-up instead of falling back to
    // decoding without a GPU.
    auto identity = Media::parse_gpu_device_identity(text);
    if (!identity.has_value())
        return Error::from_string_literal("Malformed GPU device identity"sv);
    return identity;
}

ErrorOr<int> decoder_service_entry(MainArguments arguments)
{
    set_debug_prefix_enabled(true);

    ServiceOptions options;
    Core::ArgsParser args_parser;
    register_options(args_parser, options);
    args_parser.parse(arguments.strings, Core::ArgsParser::FailureBehavior::UsageAndExit);

    // Has to come before accepted_gpu_device_identity, which asks the current features for Vulkan
    // video.
    PlatformFeatures::set_current_process_features(TRY(PlatformFeatures::initialize_process_features(decoder_service_process, options.platform_features)));

    // Crash reporting is optional: the default of -1 skips it, and a failed installation only
    // warns.
    if (options.crash_report_fd >= 0) {
        if (auto result = Core::CrashReportData::install(options.crash_report_fd); result.is_error())
            warnln("Could not install crash report handler: {}", result.error());
    }

    if (options.wait_for_debugger)
        Core::Process::wait_for_debugger();

    // Session threads may still refer to the loop after it returns, so it
    // lives as long as the process.
    auto& event_loop = *make<Core::EventLoop>().leak_ptr();

    // The result may be null even without an error, hence the check before sampling starts.
    auto stats_log = TRY(Core::StatsLog::try_create(options.stats_log_dir, "Orvendel"sv));

    auto gpu_identity = TRY(accepted_gpu_device_identity(options.gpu_device));

    // Loaded while the whole file system is still reachable and the process
    // still has a single thread.
    Media::FFmpeg::SystemFFmpeg::load_for_process();

    // The Vulkan device is created after this, under these path rules, so they must already
    // include the driver's paths when there is an identity.
    if (!options.disable_sandbox)
        TRY(apply_decoder_file_system_policy(gpu_identity.has_value()));

    // Decoding then goes on without the GPU.
    if (gpu_identity.has_value()) {
        if (auto result = Media::VulkanVideoDevice::create_for_process(gpu_identity->bytes()); result.is_error())
            warnln("Could not create a Vulkan device for decoding video: {}", result.error());
    }

    // Declared before the connection, which receives a span over it, so that on return the
    // connection is destroyed first.
    auto registrations = TRY(decoder_registrations(options.host_software_decoders));

    if (!options.disable_sandbox)
        TRY(apply_decoder_syscall_policy());

    auto transport = TRY(IPC::take_over_ipc_socket());
    // Not used again by name; keeping it in this frame holds the connection while the loop runs.
    auto control_connection = TRY(ControlConnection::try_create(move(transport), registrations.span()));

    if (stats_log)
        stats_log->start_sampling({});

    return event_loop.exec();
}

}
