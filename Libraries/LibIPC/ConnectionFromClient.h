#pragma once

#include <AK/Format.h>
#include <AK/NonnullOwnPtr.h>
#include <LibIPC/Connection.h>

namespace IPC {

// The service's side of a generated endpoint pair: it serves the server
// endpoint's stub and posts the client endpoint's messages through its proxy.
template<typename ClientEndpoint, typename ServerEndpoint>
class ConnectionFromClient
    : public Connection<ServerEndpoint, ClientEndpoint>
    , public ServerEndpoint::Stub
    , public ClientEndpoint::Proxy {
public:
    using ServerStub = typename ServerEndpoint::Stub;
    using ClientProxy = typename ClientEndpoint::Proxy;

    ConnectionFromClient(NonnullOwnPtr<TransportSocket> transport, int client_id)
        : Connection<ServerEndpoint, ClientEndpoint>(static_cast<ServerStub&>(*this), move(transport), ServerEndpoint::magic)
        , ClientProxy(static_cast<ConnectionBase&>(*this))
        , m_client_id(client_id)
    {
    }

    virtual ~ConnectionFromClient() override = default;

    int client_id() const { return m_client_id; }

    virtual void die() override = 0;

    virtual void shutdown_with_error(Error const& error) override
    {
        dbgln("{}({:p}) (id={}) had an error ({}), disconnecting.", this->class_name(), static_cast<ConnectionBase const*>(this), m_client_id, error);
        this->shutdown();
    }

    // The server endpoint first; a message only the client endpoint decodes
    // is the peer's own kind, which handling drops.
    virtual OwnPtr<Message> try_parse_message(ReadonlyBytes bytes, Queue<Attachment>& attachments) override
    {
        auto local = ServerEndpoint::decode_message(bytes, attachments);
        if (!local.is_error())
            return local.release_value();
        auto peer = ClientEndpoint::decode_message(bytes, attachments);
        if (!peer.is_error())
            return peer.release_value();
        dbgln("Failed to parse IPC message:");
        dbgln("  Local endpoint error: {}", local.error());
        dbgln("  Peer endpoint error: {}", peer.error());
        return nullptr;
    }

private:
    int m_client_id{0};
};

}
