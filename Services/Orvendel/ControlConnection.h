#pragma once

#include <AK/ErrorOr.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/NonnullRefPtr.h>
#include <AK/RefPtr.h>
#include <AK/Span.h>
#include <LibIPC/ConnectionFromClient.h>
#include <LibMediaCodecs/OrvendelConnection.h>
#include <LibMediaCodecs/OrvendelControlClientEndpoint.h>
#include <LibMediaCodecs/OrvendelControlEndpoint.h>
#include <LibMediaCodecs/VideoDecoderRegistration.h>

namespace Orvendel {

// The browser's connection over the inherited "ipc" socket. It admits one
// client in the service's lifetime, and the service lives exactly as long as
// both connections do.
class ControlConnection final : public IPC::ConnectionFromClient<OrvendelControlClientEndpoint, OrvendelControlEndpoint> {
public:
    static ErrorOr<NonnullRefPtr<ControlConnection>> try_create(NonnullOwnPtr<IPC::TransportSocket>, Span<Media::VideoDecoderRegistration const>);
    ~ControlConnection() override;

    StringView class_name() const override { return "ControlConnection"sv; }

private:
    ControlConnection(NonnullOwnPtr<IPC::TransportSocket>, Span<Media::VideoDecoderRegistration const>);

    void die() override;
    Messages::OrvendelControl::ConnectNewClientResponse connect_new_client() override;

    Span<Media::VideoDecoderRegistration const> m_registrations;
    RefPtr<Media::OrvendelConnection> m_client_connection;
};

}
