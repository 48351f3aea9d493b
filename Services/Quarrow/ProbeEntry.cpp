/*
 * Runs the probe from start to finish: it parses an optional GPU identity, gathers the GPU and
 * FFmpeg descriptions into one SystemDescription, and writes that as JSON to standard output. A
 * malformed identity or a failed write ends the run with an error, while a missing GPU or system
 * FFmpeg only leaves its part out of the report.
 */
#include <AK/ByteBuffer.h>
#include <AK/JsonObject.h>
#include <AK/Optional.h>
#include <AK/String.h>
#include <AK/StringView.h>
#include <LibCore/ArgsParser.h>
#include <LibCore/System.h>
#include <LibMediaCodecs/GPUDeviceIdentity.h>
#include <Services/Quarrow/ProbeEntry.h>
#include <Services/Quarrow/SystemDescription.h>
#include <Services/Quarrow/VulkanDescription.h>
#include <unistd.h>

namespace Quarrow {

// A pipe may take the text in several writes.
static ErrorOr<void> write_to_standard_output(ReadonlyBytes text)
{
    // Each pass drops what was written: if 4096 of 6000 bytes go out first, the next write starts
    // at byte 4096 with 1904 left.
    while (!text.is_empty()) {
        auto written = TRY(Core::System::write(STDOUT_FILENO, text));
        text = text.slice(written);
    }
    return {};
}

// An empty option means no preference.
static ErrorOr<Optional<ByteBuffer>> preferred_gpu_identity(StringView gpu_device)
{
    if (gpu_device.is_empty())
        return Optional<ByteBuffer>{};
    auto identity = Media::parse_gpu_device_identity(gpu_device);
    if (!identity.has_value())
        return Error::from_string_literal("Malformed GPU device identity"sv);
    return identity;
}

ErrorOr<int> probe_entry(MainArguments arguments)
{
    StringView gpu_device;
    Core::ArgsParser args_parser;
    args_parser.add_option(gpu_device, "The GPU that presents, as the presentation identifies it", "gpu-device", 0, "identity");
    args_parser.parse(arguments.strings, Core::ArgsParser::FailureBehavior::UsageAndExit);

    auto preferred_identity = TRY(preferred_gpu_identity(gpu_device));
    // Only a view into preferred_identity, which must stay alive until describe_gpu returns.
    Optional<ReadonlyBytes> preferred_identity_bytes;
    if (preferred_identity.has_value())
        preferred_identity_bytes = preferred_identity->bytes();

    SystemDescription description;
    description.gpu = describe_gpu(preferred_identity_bytes);
    description.bundled_ffmpeg = describe_linked_ffmpeg();
    description.system_ffmpeg = describe_system_ffmpeg();

    auto text = report_to_json(description).serialized();
    TRY(write_to_standard_output(text.bytes()));
    // Closed by hand so that an error reported only on closing still fails the run.
    TRY(Core::System::close(STDOUT_FILENO));
    return 0;
}

}

ErrorOr<int> program_entry(MainArguments arguments)
{
    return Quarrow::probe_entry(arguments);
}
