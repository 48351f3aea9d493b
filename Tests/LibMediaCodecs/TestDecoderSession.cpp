#include "../LibIPC/ConnectionHelpers.h"
#include <LibCore/AnonymousBuffer.h>
#include <LibCore/EventLoop.h>
#include <LibMediaCodecs/OrvendelConnection.h>
#include <LibMediaCodecs/OrvendelEndpoint.h>
#include <LibMediaCodecs/VideoDecoderClientEndpoint.h>
#include <LibMediaCodecs/Vulkan/VulkanDecodeWorker.h>
#include <atomic>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <vector>

// The decoder sessions' paths that only GPU decoding takes: exported surfaces
// and their release, waits on a full surface budget, pictures that finish
// after their coded frame was consumed, and the output deadline. No device
// here decodes video, so the Vulkan decoder's own worker, surface budget and
// decode-completion wake-ups run under a scripted stand-in for FFmpeg and the
// GPU, registered as the service registers its decoders; the session, its
// connection and the client's socket are the real ones.

using namespace ConnectionTest;
using namespace Media;
namespace Orvendel = Messages::Orvendel;
namespace VideoDecoderClient = Messages::VideoDecoderClient;

namespace {

constexpr auto patience = std::chrono::seconds(10);
constexpr u64 decoder_id = 7;

// Stands in for the GPU finishing a picture: the worker's export step waits
// until the test opens the gate.
class ExportGate {
public:
    void wait_until_open()
    {
        std::unique_lock lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_open; });
    }
    // Whether the worker has taken that many pictures in hand.
    bool wait_until_entered(size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, patience, [&] { return m_entered >= count; });
    }
    void set_open(bool open)
    {
        std::lock_guard lock(m_mutex);
        m_open = open;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open{true};
    size_t m_entered{0};
};

// What the scripted decoders of a test share with the test.
struct Script {
    ExportGate gate;
    std::mutex mutex;
    // The output deadline of every take_next_output, in call order.
    std::vector<Optional<Duration>> deadlines;
    // Images still kept from reuse for a surface the client may hold.
    std::atomic<int> live_contents{0};

    std::vector<Optional<Duration>> deadlines_from(size_t start)
    {
        std::lock_guard lock(mutex);
        return {deadlines.begin() + static_cast<std::ptrdiff_t>(std::min(start, deadlines.size())), deadlines.end()};
    }
    size_t deadline_count()
    {
        std::lock_guard lock(mutex);
        return deadlines.size();
    }
};

Script* s_script;

struct ScriptedPicture final : VulkanDecodedPicture {
    explicit ScriptedPicture(u64 number)
        : number(number)
    {
    }
    u64 number;
};

struct ScriptedContents final : VideoSurfaceContents {
    ScriptedContents() { ++s_script->live_contents; }
    ~ScriptedContents() override { --s_script->live_contents; }
};

// Each picture is exported as one NV12 image in a memory file, whose surface
// id is the picture's number.
ErrorOr<VulkanExportedPicture, DecoderError> export_picture(VulkanDecodedPicture& picture)
{
    s_script->gate.wait_until_open();
    auto number = static_cast<ScriptedPicture&>(picture).number;
    int object = ::memfd_create("image", MFD_CLOEXEC);
    auto surface = MUST(VideoSurface::create(number, DmaBufImage({96, 64}, 0x3231564E, 0, {object}, {{0, 0, 96}, {0, 6144, 96}})));
    return VulkanExportedPicture{surface, adopt_ref(*new ScriptedContents), {96, 64}, 8};
}

// The Vulkan decoder with FFmpeg and the GPU scripted: every coded frame
// decodes to one picture numbered by its timestamp in milliseconds.
class ScriptedVulkanDecoder final : public VideoDecoder {
public:
    static ErrorOr<NonnullOwnPtr<VideoDecoder>, DecoderError> try_create(CodecID, ReadonlyBytes)
    {
        auto budget = MUST(VideoSurfaceBudget::try_create());
        auto worker = TRY(VulkanDecodeWorker::try_create([](VulkanDecodedPicture& picture) { return export_picture(picture); }, budget));
        return NonnullOwnPtr<VideoDecoder>{adopt_own(*new ScriptedVulkanDecoder(move(budget), move(worker)))};
    }

    void set_storage_available_callback(Function<void()> callback) override { m_budget->set_storage_available_callback(move(callback)); }
    void set_decode_completion_callback(Function<void(DecodeCompletion)> callback) override { m_worker->set_decode_completion_callback(move(callback)); }
    bool is_decode_in_progress() const override { return m_worker->is_decode_in_progress(); }

    ErrorOr<void, DecoderError> receive_coded_data(CodedFrame const& frame, DecodeIntent) override
    {
        m_worker->queue_picture(make<ScriptedPicture>(static_cast<u64>(frame.timestamp.to_nanoseconds() / 1'000'000)), {frame.timestamp, frame.duration, {}}, {});
        return {};
    }
    void signal_end_of_stream() override { m_worker->queue_end_of_stream_marker(); }
    ErrorOr<NonnullRefPtr<DecodedFrame>, DecoderError> take_next_output(ColorMetadata const& fallback, Optional<Duration> output_deadline) override
    {
        {
            std::lock_guard lock(s_script->mutex);
            s_script->deadlines.push_back(output_deadline);
        }
        return m_worker->take_next_output(fallback);
    }
    void flush() override { m_worker->flush(); }

private:
    ScriptedVulkanDecoder(NonnullRefPtr<VideoSurfaceBudget> budget, NonnullOwnPtr<VulkanDecodeWorker> worker)
        : m_budget(move(budget))
        , m_worker(move(worker))
    {
    }

    NonnullRefPtr<VideoSurfaceBudget> m_budget;
    NonnullOwnPtr<VulkanDecodeWorker> m_worker;
};

Optional<DecoderSupport> is_supported(ParsedCodec const&)
{
    return DecoderSupport{.smooth = true, .power_efficient = true};
}

VideoDecoderRegistration const registrations[] = {{is_supported, ScriptedVulkanDecoder::try_create}};

std::string text_of(Optional<Duration> deadline)
{
    return deadline.has_value() ? std::to_string(deadline->to_nanoseconds() / 1'000'000) + "ms" : "none";
}

class DecoderSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s_script = &script;
        connection = MUST(OrvendelConnection::try_create(client.take_transport(), registrations));
        send(Orvendel::CreateDecoder{decoder_id, 0, CodecID::VP9, {}});
        auto ring = MUST(Core::AnonymousBuffer::create_with_size(4096));
        client.send({encoded(Orvendel::ReplaceCodedDataRing{decoder_id, ring})}, {ring.fd()});
    }

    void TearDown() override
    {
        script.gate.set_open(true);
        end_connection(*connection);
        EXPECT_EQ(script.live_contents, 0);
        s_script = nullptr;
    }

    void send(IPC::Message&& message) { client.send({encoded(move(message))}); }

    // A coded frame whose picture is numbered by its timestamp.
    void submit(u32 generation, u64 picture, Optional<Duration> deadline = {})
    {
        send(Orvendel::SubmitCodedFrame{decoder_id, generation, 0, 1, Duration::from_milliseconds(static_cast<i64>(picture)), {},
            Duration::from_milliseconds(40), FrameFlags::Keyframe, {}, {}, DecodeIntent::Output, deadline});
    }

    // Requests reach the session when the connection's loop runs. A
    // synchronous request's answer tells that every request before it has
    // been queued on the session.
    void settle()
    {
        send(Orvendel::DecoderCapabilities{ParsedCodec{CodecID::VP9}});
        auto const answer = client.receive();
        ASSERT_TRUE(answer.has_value());
        Queue<IPC::Attachment> attachments;
        auto decoded = OrvendelEndpoint::decode_message({answer->bytes.data(), answer->bytes.size()}, attachments);
        ASSERT_FALSE(decoded.is_error());
        EXPECT_EQ(decoded.value()->message_id(), Orvendel::DecoderCapabilitiesResponse::id);
    }

    // The next notifications, each as one line: the message's name and
    // fields, and for a frame its surface's id and descriptor count.
    std::vector<std::string> receive(size_t count)
    {
        std::vector<std::string> lines;
        while (lines.size() < count) {
            auto const message = client.receive();
            if (!message.has_value())
                break;
            lines.push_back(describe(*message));
        }
        return lines;
    }

    std::string describe(WireMessage const& message)
    {
        Queue<IPC::Attachment> attachments;
        for (int fd : message.fds)
            attachments.enqueue(IPC::Attachment::from_fd(fd));
        auto decoded = MUST(VideoDecoderClientEndpoint::decode_message({message.bytes.data(), message.bytes.size()}, attachments));
        switch (decoded->message_id()) {
        case VideoDecoderClient::FrameDecoded::id: {
            auto const& frame = static_cast<VideoDecoderClient::FrameDecoded const&>(*decoded);
            auto const& surface = frame.frame().get<NonnullRefPtr<VideoSurface>>();
            frame_ids.push_back(frame.frame_id());
            return "FrameDecoded gen " + std::to_string(frame.generation()) + " surface " + std::to_string(surface->id())
                + " objects " + std::to_string(surface->image().objects().size()) + " at " + std::to_string(frame.metadata().timestamp.to_nanoseconds() / 1'000'000) + "ms";
        }
        case VideoDecoderClient::CodedFrameConsumed::id:
            return "CodedFrameConsumed";
        case VideoDecoderClient::AnyDecodeInProgressChanged::id:
            return std::string("AnyDecodeInProgressChanged ") + (static_cast<VideoDecoderClient::AnyDecodeInProgressChanged const&>(*decoded).in_progress() ? "true" : "false");
        case VideoDecoderClient::DecoderDrained::id:
            return "DecoderDrained gen " + std::to_string(static_cast<VideoDecoderClient::DecoderDrained const&>(*decoded).generation());
        case VideoDecoderClient::DecoderWaitingForStorage::id:
            return "DecoderWaitingForStorage gen " + std::to_string(static_cast<VideoDecoderClient::DecoderWaitingForStorage const&>(*decoded).generation());
        case VideoDecoderClient::DecoderFailed::id: {
            auto message = static_cast<VideoDecoderClient::DecoderFailed const&>(*decoded).error().message();
            return "DecoderFailed " + std::string(message.characters_without_null_termination(), message.length());
        }
        default:
            return "unexpected message";
        }
    }

    std::vector<std::string> deadlines_from(size_t start)
    {
        std::vector<std::string> texts;
        for (auto const& deadline : script.deadlines_from(start))
            texts.push_back(text_of(deadline));
        return texts;
    }

    Script script;
    Core::EventLoop loop;
    PeerSocket client;
    RefPtr<OrvendelConnection> connection;
    // The ids of the frames lent to the client, in the order it got them.
    std::vector<u64> frame_ids;
};

}

// A picture the GPU finishes after its coded frame was taken: the frame is
// acknowledged once the busy state is reported, and the completion wake-up
// alone hands the picture out and reports the decoder idle again.
TEST_F(DecoderSessionTest, APictureFinishedLaterFollowsItsAcknowledgementOnTheCompletionWakeUp)
{
    script.gate.set_open(false);
    submit(0, 40);
    EXPECT_EQ(receive(2), (std::vector<std::string>{"AnyDecodeInProgressChanged true", "CodedFrameConsumed"}));

    script.gate.set_open(true);
    EXPECT_EQ(receive(2), (std::vector<std::string>{"FrameDecoded gen 0 surface 40 objects 1 at 40ms", "AnyDecodeInProgressChanged false"}));

    send(Orvendel::ReleaseFrame{frame_ids.at(0)});
    EXPECT_TRUE(pump_until([&] { return script.live_contents == 0; }));
}

// Every drain asks the decoder with the deadline of the coded frame that
// started it, a completion wake-up with the last one, and a drain after end
// of stream or a flush with none.
TEST_F(DecoderSessionTest, EachDrainPassesTheDeadlineOfTheLatestCodedFrame)
{
    script.gate.set_open(false);
    submit(0, 40, Duration::from_milliseconds(3000));
    EXPECT_EQ(receive(2), (std::vector<std::string>{"AnyDecodeInProgressChanged true", "CodedFrameConsumed"}));
    EXPECT_EQ(deadlines_from(0), (std::vector<std::string>{"3000ms"}));

    auto checked = script.deadline_count();
    script.gate.set_open(true);
    EXPECT_EQ(receive(2), (std::vector<std::string>{"FrameDecoded gen 0 surface 40 objects 1 at 40ms", "AnyDecodeInProgressChanged false"}));
    EXPECT_EQ(deadlines_from(checked), (std::vector<std::string>{"3000ms", "3000ms"}));

    checked = script.deadline_count();
    send(Orvendel::SignalEndOfStream{decoder_id, 0});
    EXPECT_EQ(receive(1), (std::vector<std::string>{"DecoderDrained gen 0"}));
    auto const after_end_of_stream = deadlines_from(checked);
    EXPECT_FALSE(after_end_of_stream.empty());
    EXPECT_EQ(std::count(after_end_of_stream.begin(), after_end_of_stream.end(), "none"), static_cast<std::ptrdiff_t>(after_end_of_stream.size()));

    // A picture still in the GPU's hands when a flush comes: the flush's
    // wake-up finds nothing, and asks without the old frame's deadline. The
    // stale frame after the flush tells that the flush was handled.
    send(Orvendel::Flush{decoder_id, 1});
    script.gate.set_open(false);
    submit(1, 80, Duration::from_milliseconds(9000));
    EXPECT_EQ(receive(2), (std::vector<std::string>{"AnyDecodeInProgressChanged true", "CodedFrameConsumed"}));
    ASSERT_TRUE(script.gate.wait_until_entered(2));
    send(Orvendel::Flush{decoder_id, 2});
    submit(1, 120, Duration::from_milliseconds(5000));
    EXPECT_EQ(receive(1), (std::vector<std::string>{"CodedFrameConsumed"}));
    checked = script.deadline_count();
    script.gate.set_open(true);
    EXPECT_EQ(receive(1), (std::vector<std::string>{"AnyDecodeInProgressChanged false"}));
    EXPECT_EQ(deadlines_from(checked), (std::vector<std::string>{"none"}));
}

// The client may hold eight surfaces. The ninth picture waits, announced
// once, until the client returns one; surfaces it still holds stay valid
// after the decoder is gone, and their images return with the last of them.
TEST_F(DecoderSessionTest, AFullSurfaceBudgetHoldsThePictureUntilTheClientReleasesASurface)
{
    script.gate.set_open(false);
    for (u64 picture = 1; picture <= 9; ++picture)
        submit(0, picture * 40);
    std::vector<std::string> expected{"AnyDecodeInProgressChanged true"};
    expected.insert(expected.end(), 9, "CodedFrameConsumed");
    EXPECT_EQ(receive(10), expected);

    send(Orvendel::SignalEndOfStream{decoder_id, 0});
    settle();
    script.gate.set_open(true);
    expected.clear();
    for (u64 picture = 1; picture <= 8; ++picture)
        expected.push_back("FrameDecoded gen 0 surface " + std::to_string(picture * 40) + " objects 1 at " + std::to_string(picture * 40) + "ms");
    expected.push_back("DecoderWaitingForStorage gen 0");
    EXPECT_EQ(receive(9), expected);
    EXPECT_EQ(script.live_contents, 9);

    send(Orvendel::ReleaseFrame{frame_ids.at(2)});
    EXPECT_EQ(receive(3), (std::vector<std::string>{"FrameDecoded gen 0 surface 360 objects 1 at 360ms", "DecoderDrained gen 0", "AnyDecodeInProgressChanged false"}));
    EXPECT_EQ(script.live_contents, 8);

    send(Orvendel::DestroyDecoder{decoder_id});
    send(Orvendel::ReleaseFrame{frame_ids.at(0)});
    EXPECT_TRUE(pump_until([&] { return script.live_contents == 7; }));
    for (size_t i = 1; i < frame_ids.size(); ++i)
        send(Orvendel::ReleaseFrame{frame_ids[i]});
    EXPECT_TRUE(pump_until([&] { return script.live_contents == 0; }));
}
