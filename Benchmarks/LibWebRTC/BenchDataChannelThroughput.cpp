// Data-channel throughput: 4 MiB per round as 64 KiB messages with at most
// 4 MiB in flight, between two of our peer connections, between two
// connections inside the real Tessaline program driven over its socket as the
// browser drives it, between two aiortc peers (python3-aiortc, in one
// process), and through a plain TCP connection on loopback, all inside a
// network namespace of the benchmark's own.

#include "../../Tests/LibWebRTC/PrivateNetworkSetup.h"
#include "../../Tests/LibWebRTC/TestExecutor.h"
#include "ServiceDataChannelPair.h"
#include <LibWebRTC/Stack/PeerConnection.h>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <nlohmann/json.hpp>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::size_t message_size = 65536;
constexpr std::size_t round_size = 4 * 1024 * 1024;
constexpr std::size_t in_flight = 4 * 1024 * 1024;

// Two of our connections with a reliable ordered channel, connected once for
// every round.
class OurPair {
public:
    // Blocks on one negotiation step after another. The handlers go in before the first
    // description is made, so that no candidate or announced channel is missed. Callers ask
    // ready() afterwards whether the channel opened.
    OurPair()
    {
        first = stack::PeerConnection::create({}, first_executor.executor()).release_value();
        second = stack::PeerConnection::create({}, second_executor.executor()).release_value();
        auto const handlers_for = [this](std::vector<stack::IceCandidateInit>& candidates) {
            stack::PeerConnectionHandlers handlers;
            handlers.on_ice_candidate = [this, &candidates](std::optional<stack::IceCandidateInit> const& candidate) {
                std::lock_guard lock{mutex};
                // An empty optional ends one connection's gathering; gathered reaches 2 once both
                // have ended.
                if (candidate)
                    candidates.push_back(*candidate);
                else
                    ++gathered;
                changed.notify_all();
            };
            return handlers;
        };
        auto first_handlers = handlers_for(first_candidates);
        first->set_handlers(first_handlers);
        auto second_handlers = handlers_for(second_candidates);
        second_handlers.on_data_channel = [this](std::shared_ptr<stack::DataChannel> const& channel) {
            stack::DataChannel::Handlers channel_handlers;
            channel_handlers.on_message = [this](std::span<std::uint8_t const> bytes, bool) {
                std::lock_guard lock{mutex};
                received += bytes.size();
                changed.notify_all();
            };
            channel->set_handlers(channel_handlers);
            // The parameter hides the member of the same name: remote gets the second connection's
            // end, while the member stays the first one's.
            std::lock_guard lock{mutex};
            remote = channel;
        };
        second->set_handlers(second_handlers);
        // Made before the offer, because an offer describes only what exists when it is created;
        // without a channel it would have no section for data.
        channel = first->create_data_channel("bench", {}).release_value();
        stack::DataChannel::Handlers sender_handlers;
        // No state changes here, but taking the mutex keeps the wake-up from falling between
        // round()'s check of the buffer and its sleep, where it would be lost.
        sender_handlers.on_buffered_amount_low = [this] {
            std::lock_guard lock{mutex};
            changed.notify_all();
        };
        // The wake-up comes once the buffer has drained to 2 MiB, which leaves room for 2 MiB / 64
        // KiB = 32 more messages before the sender has to wait again.
        channel->set_buffered_amount_low_threshold(in_flight / 2);
        channel->set_handlers(sender_handlers);

        auto const offer = wait_for<stack::Description>([&](auto done) { first->create_offer({}, done); });
        wait_for<void>([&](auto done) { first->set_local_description(offer, done); });
        wait_for<void>([&](auto done) { second->set_remote_description(offer, done); });
        auto const answer = wait_for<stack::Description>([&](auto done) { second->create_answer(done); });
        wait_for<void>([&](auto done) { second->set_local_description(answer, done); });
        wait_for<void>([&](auto done) { first->set_remote_description(answer, done); });
        {
            // Both remote descriptions are set by now, which adding a candidate requires. After
            // the two end marks the lists no longer grow, so the loops below read them without the
            // mutex.
            std::unique_lock lock{mutex};
            changed.wait(lock, [&] { return gathered == 2; });
        }
        for (auto const& candidate : first_candidates)
            wait_for<void>([&](auto done) { second->add_ice_candidate(candidate, done); });
        for (auto const& candidate : second_candidates)
            wait_for<void>([&](auto done) { first->add_ice_candidate(candidate, done); });
        std::unique_lock lock{mutex};
        changed.wait_for(lock, std::chrono::seconds(30), [&] { return remote && channel->ready_state() == stack::DataChannelState::Open; });
    }

    void round()
    {
        {
            // The previous round returned only after its bytes had arrived, so none of them can be
            // counted in this one.
            std::lock_guard lock{mutex};
            received = 0;
        }
        std::vector<std::uint8_t> const payload(message_size, 0x5A);
        for (std::size_t sent = 0; sent < round_size; sent += message_size) {
            std::unique_lock lock{mutex};
            changed.wait(lock, [&] { return channel->buffered_amount() + message_size <= in_flight; });
            // The handlers lock the same mutex, so it is given up before calling into the stack.
            lock.unlock();
            (void)channel->send_binary(payload);
        }
        std::unique_lock lock{mutex};
        changed.wait(lock, [&] { return received >= round_size; });
    }

    bool ready() const { return remote && channel->ready_state() == stack::DataChannelState::Open; }

private:
    template<typename T, typename Operation>
    T wait_for(Operation operation)
    {
        // The promise lives in this stack frame, which get() keeps alive until the result is
        // there. The operation has to call back exactly once: without a call this blocks forever.
        std::promise<stack::Result<T>> promise;
        operation([&](stack::Result<T> result) { promise.set_value(std::move(result)); });
        if constexpr (std::is_void_v<T>)
            (void)promise.get_future().get();
        else
            return promise.get_future().get().release_value();
    }

    // Declared ahead of the connections that use them, so that destruction, in reverse order,
    // takes the connections first.
    TestExecutor first_executor;
    TestExecutor second_executor;
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<stack::PeerConnection> first;
    std::shared_ptr<stack::PeerConnection> second;
    std::shared_ptr<stack::DataChannel> channel;
    std::shared_ptr<stack::DataChannel> remote;
    std::vector<stack::IceCandidateInit> first_candidates;
    std::vector<stack::IceCandidateInit> second_candidates;
    int gathered{0};
    std::size_t received{0};
};

void BM_DataChannelOurs(benchmark::State& state)
{
    // Static because the library may call this function several times while it settles the
    // iteration count; the connection is made only on the first call.
    static OurPair pair;
    if (!pair.ready()) {
        state.SkipWithError("our peers did not connect");
        return;
    }
    for (auto _ : state)
        pair.round();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * round_size));
}
// Real time, because the CPU time of the benchmark's thread would leave out the waiting for work
// done on other threads.
BENCHMARK(BM_DataChannelOurs)->Unit(benchmark::kMillisecond)->UseRealTime();

// The payload delivered to the browser: every byte crosses the browser's
// socket twice, the SCTP association once and the service's runtime between
// them. In flight counts what was sent and has not reached the browser yet.
void BM_DataChannelThroughService(benchmark::State& state)
{
    static ServiceDataChannelPair pair;
    if (!pair.ready()) {
        state.SkipWithError(("the service's connections did not connect: " + pair.failure()).c_str());
        return;
    }
    for (auto _ : state) {
        // SkipWithError does not leave the loop by itself, hence the return.
        if (!pair.stream(round_size, message_size, in_flight)) {
            state.SkipWithError(pair.failure().c_str());
            return;
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * round_size));
}
BENCHMARK(BM_DataChannelThroughService)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DataChannelAiortc(benchmark::State& state)
{
    // The script plays its rounds in one go before the timing loop starts; the loop below only
    // hands the reported durations to the library, one for each iteration.
    auto const rounds = static_cast<int>(state.max_iterations);
    auto const command = std::string{"/usr/bin/python3 "} + AIORTC_THROUGHPUT_SCRIPT + " " + std::to_string(rounds);
    std::string output;
    if (auto* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        while (auto const got = fread(buffer, 1, sizeof(buffer), pipe))
            output.append(buffer, got);
        pclose(pipe);
    }
    // With exceptions off, output that is not JSON, including none at all, gives a discarded
    // value, which is_array() rejects. The size check keeps index within the array.
    auto const durations = nlohmann::json::parse(output, nullptr, false);
    if (!durations.is_array() || durations.size() != static_cast<std::size_t>(rounds)) {
        state.SkipWithError("the aiortc peers did not report");
        return;
    }
    std::size_t index = 0;
    for (auto _ : state)
        state.SetIterationTime(durations[index++].get<double>());
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * round_size));
}
// A fixed count makes the library skip its trial runs, each of which would start Python again.
BENCHMARK(BM_DataChannelAiortc)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_LoopbackTcpPair(benchmark::State& state)
{
    int const listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    // Port 0 lets the kernel pick a free one; getsockname() then reads it back into address for
    // the connect().
    bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    listen(listener, 1);
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    int const writer = socket(AF_INET, SOCK_STREAM, 0);
    connect(writer, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    int const reader = accept(listener, nullptr, nullptr);
    std::vector<std::uint8_t> const payload(message_size, 0x5A);
    std::vector<std::uint8_t> sink(message_size);
    for (auto _ : state) {
        // Writing needs a thread of its own: a round can exceed what the socket buffers hold, and
        // write() would then block with nobody reading.
        std::thread sending{[&] {
            for (std::size_t sent = 0; sent < round_size; sent += message_size) {
                // write() may take only part of a message: after 40000 of 65536 bytes, the next
                // call starts at offset 40000 with 25536 left.
                for (std::size_t done = 0; done < message_size;) {
                    auto const wrote = write(writer, payload.data() + done, message_size - done);
                    if (wrote <= 0)
                        return;
                    done += static_cast<std::size_t>(wrote);
                }
            }
        }};
        for (std::size_t got = 0; got < round_size;) {
            auto const read_now = read(reader, sink.data(), sink.size());
            if (read_now <= 0)
                break;
            got += static_cast<std::size_t>(read_now);
        }
        sending.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * round_size));
    close(reader);
    close(writer);
    close(listener);
}
BENCHMARK(BM_LoopbackTcpPair)->Unit(benchmark::kMillisecond)->UseRealTime();

}

int main(int argc, char** argv)
{
    // Comes first because the pairs are built inside the benchmarks: their sockets, and the
    // processes they start, then belong to the new namespace. An empty string means success.
    if (auto const failed = enter_private_network(); !failed.empty()) {
        std::fprintf(stderr, "could not make a private network: %s\n", failed.c_str());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The stack thread runs on.
    std::fflush(stdout);
    // _exit() runs no static destructors, so the static pairs are not torn down, and it flushes no
    // stdio buffers, so stdout is flushed beforehand.
    _exit(0);
}
