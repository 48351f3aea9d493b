#pragma once

#include <AK/ByteString.h>
#include <AK/ErrorOr.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/OwnPtr.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <LibIPC/Message.h>

namespace IPC {

// The receiving side of an endpoint: a generated stub hands each request to
// the handler named after it.
class Stub {
public:
    virtual ~Stub() = default;

    virtual u32 magic() const = 0;
    virtual ByteString name() const = 0;
    // The encoded answer of a synchronous request, nothing for an
    // asynchronous one. Called only with messages of this endpoint.
    virtual ErrorOr<OwnPtr<MessageBuffer>> handle(NonnullOwnPtr<Message>) = 0;
    virtual void log_rejection(StringView what, StringView reason);

protected:
    Stub() = default;
};

// Empty markers, among a generated stub's bases, naming each field type that
// its requests receive from the peer: each type once, in order of first
// appearance. They carry no data and no behaviour.
template<typename T>
struct SenderClaimReceiver { };

template<typename... Ts>
struct SenderClaimReceivers;

template<>
struct SenderClaimReceivers<> { };

template<typename T, typename... Rest>
struct SenderClaimReceivers<T, Rest...>
    : SenderClaimReceiver<T>
    , SenderClaimReceivers<Rest...> { };

}
