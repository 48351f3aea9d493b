/*
 * Hands one client a connection to the decoder service. A request creates a connected socket pair,
 * builds the client's connection on one end and returns the handle of the other in the response.
 * The client connection is stored only once it has been built, and that stored pointer is what
 * turns later requests away. Losing either connection ends the process.
 */
#include <AK/Format.h>
#include <AK/Try.h>
#include <LibCore/System.h>
#include <LibIPC/TransportSocket.h>
#include <LibMediaCodecs/ObjectAllocation.h>
#include <Services/Orvendel/ControlConnection.h>
#include <new>

namespace Orvendel {

static constexpr int control_connection_client_id = 0;

ErrorOr<NonnullRefPtr<ControlConnection>> ControlConnection::try_create(NonnullOwnPtr<IPC::TransportSocket> transport, Span<Media::VideoDecoderRegistration const> registrations)
{
    // Memory is obtained before the transport is moved, so a failed allocation returns as an error
    // with no object constructed.
    void* memory = TRY(Media::try_allocate_object<ControlConnection>());
    return adopt_ref(*::new (memory) ControlConnection(move(transport), registrations));
}

// The registrations are held as a span, not copied, so the array behind them must outlive this
// connection.
ControlConnection::ControlConnection(NonnullOwnPtr<IPC::TransportSocket> transport, Span<Media::VideoDecoderRegistration const> registrations)
    : IPC::ConnectionFromClient<OrvendelControlClientEndpoint, OrvendelControlEndpoint>(move(transport), control_connection_client_id)
    , m_registrations(registrations)
{
}

ControlConnection::~ControlConnection() = default;

// Without either connection the service has nothing left to do, and nothing
// it holds needs an orderly teardown.
void ControlConnection::die()
{
    Core::System::immediate_exit(0);
}

Messages::OrvendelControl::ConnectNewClientResponse ControlConnection::connect_new_client()
{
    // The pointer is never cleared here, so a second request after a successful one also shuts
    // down this control connection.
    if (m_client_connection) {
        dbgln("{}({:p}) (id={}) misbehaved ({}), disconnecting.", class_name(), static_cast<IPC::ConnectionBase const*>(this), client_id(), "The Orvendel serves only one client"sv);
        shutdown();
        return Messages::OrvendelControl::ConnectNewClientResponse{Optional<IPC::TransportHandle>{}};
    }

    auto paired = IPC::TransportSocket::create_paired();
    if (paired.is_error()) {
        dbgln("Failed to connect a video decoder client: {}", paired.error());
        return Messages::OrvendelControl::ConnectNewClientResponse{Optional<IPC::TransportHandle>{}};
    }

    // A failure up to here leaves m_client_connection null, so the next request can try again.
    auto client_connection = Media::OrvendelConnection::try_create(move(paired.value().transport), m_registrations);
    if (client_connection.is_error()) {
        dbgln("Failed to connect a video decoder client: {}", client_connection.error());
        return Messages::OrvendelControl::ConnectNewClientResponse{Optional<IPC::TransportHandle>{}};
    }
    m_client_connection = client_connection.release_value();
    m_client_connection->on_death = [] { Core::System::immediate_exit(0); };
    // Only the transport was moved out of the pair above, so the handle is still there to give
    // away.
    return Messages::OrvendelControl::ConnectNewClientResponse{move(paired.value().handle)};
}

}
