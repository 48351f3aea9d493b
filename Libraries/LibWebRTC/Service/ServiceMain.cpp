#include <LibWebRTC/Runtime/Race.h>
#include <LibWebRTC/Service/ReceiveRequests.h>
#include <LibWebRTC/Service/ServiceMain.h>

namespace webrtc {

asio::awaitable<Result<void>> service_main(Runtime&, std::shared_ptr<wire::SocketTransport> transport, bool)
{
    auto const lookups = std::allocate_shared<HostLookups>(ak::Allocator<HostLookups>{});
    auto [request_sender, requests] = make_channel<WebRTC::Request>(request_channel_capacity);
    auto [shutdown_sender, shutdown] = make_watch(false);
    start_request_receiver(std::move(transport), lookups, std::move(request_sender), std::move(shutdown_sender));

    for (;;) {
        co_await race(shutdown.ready(), requests.ready());
        if (shutdown.has_changed() || shutdown.is_closed())
            break;
        while (requests.try_receive()) { }
        if (requests.is_closed())
            break;
    }
    lookups->clear();
    co_return Result<void>{};
}

}
