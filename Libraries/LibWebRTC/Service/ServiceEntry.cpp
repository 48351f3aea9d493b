/*
 * Runs the service process from start to exit status: logging comes first, so that later steps can
 * report, then the socket, the transport, the runtime and the main loop. The first failure on the
 * way skips the remaining steps, and its text goes to standard error.
 */
#include <LibIPC/Wire/ErrorText.h>
#include <LibWebRTC/Runtime/Runtime.h>
#include <LibWebRTC/Service/DescriptorWrite.h>
#include <LibWebRTC/Service/Logger.h>
#include <LibWebRTC/Service/ServiceEntry.h>
#include <LibWebRTC/Service/ServiceMain.h>
#include <LibWebRTC/Service/SocketTakeover.h>
#include <LibWebRTC/Service/StackLogBridge.h>
#include <chrono>
#include <unistd.h>

namespace webrtc {

namespace {

    constexpr auto blocking_work_grace = std::chrono::seconds(1);

    Result<void> run_service(bool network_enabled)
    {
        int const descriptor = WIRE_TRY(take_over_ipc_socket());
        // The descriptor is handed over to the transport as an OwnedFd, so nothing here closes it.
        auto created = wire::SocketTransport::create(wire::OwnedFd{descriptor});
        if (created.is_error())
            return Error{wire::error_text(created.error())};
        auto transport = created.release_value();

        auto built = Runtime::try_create();
        if (built.is_error()) {
            // The transport exists by now and is shut down by hand before the error returns.
            transport->shutdown();
            return built.release_error();
        }
        auto runtime = built.release_value();

        log(LogLevel::Info, entry_log_target, "Tessaline running");
        auto outcome = runtime->block_on(service_main(*runtime, std::move(transport), !network_enabled, peer_connection_creation()));
        // Work still running after the main loop gets this one second, so that it cannot hold up
        // the exit without limit.
        runtime->shutdown_timeout(blocking_work_grace);
        // Tasks that never ended may still hold completions bound to the
        // runtime's contexts; the process ends right after, so the runtime
        // is left in place instead of being torn down under them.
        (void)runtime.release();
        return outcome;
    }

    // Writes to the descriptor directly, so the log filter has no say in whether the error
    // appears.
    void write_start_up_error(Error const& error)
    {
        ak::String line{"Tessaline: "};
        line += error.text();
        line += '\n';
        write_all(STDERR_FILENO, line);
    }

}

int service_entry(std::string_view, bool network_enabled)
{
    install_logger(Logger::from_environment(default_service_log_filter));
    forward_stack_log_to_logger();
    auto const result = run_service(network_enabled);
    if (result.is_error()) {
        write_start_up_error(result.error());
        return 1;
    }
    return 0;
}

}
