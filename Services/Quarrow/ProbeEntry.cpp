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

static ErrorOr<void> write_to_standard_output(ReadonlyBytes text)
{
    while (!text.is_empty()) {
        auto written = TRY(Core::System::write(STDOUT_FILENO, text));
        text = text.slice(written);
    }
    return {};
}

ErrorOr<int> probe_entry(MainArguments arguments)
{
    StringView gpu_device;
    Core::ArgsParser args_parser;
    args_parser.add_option(gpu_device, "The GPU that presents, as the presentation identifies it", "gpu-device", 0, "identity");
    args_parser.parse(arguments.strings, Core::ArgsParser::FailureBehavior::UsageAndExit);

    Optional<ByteBuffer> preferred_identity;
    if (!gpu_device.is_empty()) {
        preferred_identity = Media::parse_gpu_device_identity(gpu_device);
        if (!preferred_identity.has_value())
            return Error::from_string_literal("Malformed GPU device identity"sv);
    }

    SystemDescription description;
    description.gpu = describe_gpu(preferred_identity.has_value() ? Optional<ReadonlyBytes>{preferred_identity->bytes()} : Optional<ReadonlyBytes>{});
    description.bundled_ffmpeg = describe_linked_ffmpeg();
    description.system_ffmpeg = describe_system_ffmpeg();

    auto text = report_to_json(description).serialized();
    TRY(write_to_standard_output(text.bytes()));
    TRY(Core::System::close(STDOUT_FILENO));
    return 0;
}

}

ErrorOr<int> program_entry(MainArguments arguments)
{
    return Quarrow::probe_entry(arguments);
}
