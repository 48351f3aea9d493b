/*
 * Tests the worker thread that turns decoded pictures into frames, with a gate in place of the
 * GPU. A test queues pictures; the worker passes each to the gate, which can block it or make it
 * fail, and then reports a completion. The test waits for these reports and fetches frames with
 * take(). Since the gate shows what the worker is holding, flushing and destruction can be tested
 * at a known moment. The last two tests need no worker: they check how colour data from several
 * sources is merged.
 */
#include <LibMediaCodecs/Vulkan/VulkanDecodeWorker.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <sys/prctl.h>
#include <thread>
#include <vector>

using namespace Media;

namespace {

// Bounds the condition waits, so a worker that never reports fails the test instead of hanging it.
constexpr auto patience = std::chrono::seconds(10);

struct TestPicture final : VulkanDecodedPicture {
    TestPicture(int id, std::atomic<int>& freed)
        : id(id)
        , freed(freed)
    {
    }
    ~TestPicture() override { ++freed; }

    int id;
    // Atomic because pictures may be destroyed on the worker's thread or on the test's.
    std::atomic<int>& freed;
};

struct TestContents final : VideoSurfaceContents { };

// Stands in for waiting on the GPU and exporting: holds pictures back until
// the test opens it, and fails the pictures it is told to.
class ExportGate {
public:
    ErrorOr<VulkanExportedPicture, DecoderError> export_picture(VulkanDecodedPicture& picture)
    {
        // The cast holds because queue() creates nothing but TestPicture objects.
        int id = static_cast<TestPicture&>(picture).id;
        std::unique_lock lock(m_mutex);
        char name[16]{};
        prctl(PR_GET_NAME, name);
        m_thread_names.insert(name);
        // Recorded before the wait, so a test can learn that the worker has this picture in hand
        // while the gate is still closed.
        m_entered.push_back(id);
        m_changed.notify_all();
        // Waiting releases the mutex, which lets open(), fail() and entered() run meanwhile.
        // Failure is looked up afterwards, so it can still be set while the picture is held back.
        m_changed.wait(lock, [&] { return m_open; });
        if (m_failing.contains(id))
            return DecoderError::formatted(DecoderErrorCategory::DecoderFailure, "picture {} failed", id);
        auto surface = MUST(VideoSurface::create(static_cast<u64>(id), DmaBufImage({64, 48}, 0x3231564E, 0, {}, {})));
        // The visible size, 60 x 40, differs from the image's 64 x 48 so that a test can tell
        // which one ends up in the frame.
        return VulkanExportedPicture{surface, adopt_ref(*new TestContents), {60, 40}, 10};
    }

    void open()
    {
        std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void close()
    {
        std::lock_guard lock(m_mutex);
        // Needs no notification: waiters are interested in an open gate, and a picture already
        // past the wait is unaffected.
        m_open = false;
    }
    void fail(int id)
    {
        std::lock_guard lock(m_mutex);
        m_failing.insert(id);
    }
    bool wait_until_entered(size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, patience, [&] { return m_entered.size() >= count; });
    }
    std::vector<int> entered()
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }
    std::set<std::string> thread_names()
    {
        std::lock_guard lock(m_mutex);
        return m_thread_names;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open{true};
    std::set<int> m_failing;
    std::vector<int> m_entered;
    std::set<std::string> m_thread_names;
};

class Completions {
public:
    void record(DecodeCompletion completion)
    {
        std::lock_guard lock(m_mutex);
        // The conditional yields the counter itself, not a copy, so the increment reaches the
        // member.
        ++(completion == DecodeCompletion::OutputAvailable ? m_output_available : m_input_drained);
        m_changed.notify_all();
    }
    bool wait_for_output_available(int count)
    {
        // Counts run from the start of the test and are never reset. After three completions,
        // waiting for two more means asking for five.
        return wait([&] { return m_output_available >= count; });
    }
    bool wait_for_input_drained(int count)
    {
        return wait([&] { return m_input_drained >= count; });
    }

private:
    template<typename Predicate>
    bool wait(Predicate predicate)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, patience, predicate);
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_output_available{0};
    int m_input_drained{0};
};

class VulkanDecodeWorkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_budget = MUST(VideoSurfaceBudget::try_create());
        // Owned through a raw pointer so that a test can destroy the worker at a moment of its
        // choosing.
        m_worker = MUST(VulkanDecodeWorker::try_create([this](auto& picture) { return m_gate.export_picture(picture); }, *m_budget)).leak_ptr();
        m_worker->set_decode_completion_callback([this](DecodeCompletion completion) { m_completions.record(completion); });
    }
    // Runs before the fixture's members are destroyed, so the worker is gone before the gate and
    // the counters that its callbacks use. Deleting null does nothing.
    void TearDown() override { delete m_worker; }

    void queue(int id)
    {
        // The id doubles as the timestamp in milliseconds, which is how take() tells frames apart.
        VulkanFrameRecord record{Duration::from_milliseconds(id), Duration::from_milliseconds(33), {}};
        m_worker->queue_picture(make<TestPicture>(id, m_freed), record, CICP{});
    }

    // The timestamp in milliseconds of the next frame, or the error's
    // category and text.
    std::string take()
    {
        auto frame = m_worker->take_next_output({});
        if (frame.is_error()) {
            auto text = frame.error().message();
            return std::to_string(static_cast<int>(frame.error().category())) + ": " + std::string(text.characters_without_null_termination(), text.length());
        }
        // Keeping the frame keeps its surface lent, which the storage test depends on.
        m_taken.push_back(frame.value());
        return std::to_string(frame.value()->metadata().timestamp.to_nanoseconds() / 1000000);
    }

    ExportGate m_gate;
    Completions m_completions;
    std::atomic<int> m_freed{0};
    RefPtr<VideoSurfaceBudget> m_budget;
    VulkanDecodeWorker* m_worker{nullptr};
    std::vector<NonnullRefPtr<DecodedFrame>> m_taken;
};

}

TEST_F(VulkanDecodeWorkerTest, NothingFinishedAsksForInputUntilTheWorkerCompletes)
{
    m_gate.close();
    queue(1);
    // Without this wait the worker might not have started, and the test would not cover a picture
    // in the middle of its export.
    ASSERT_TRUE(m_gate.wait_until_entered(1));
    EXPECT_EQ(take(), "4: The Vulkan device has no finished frame to hand out");
    EXPECT_TRUE(m_worker->is_decode_in_progress());

    m_gate.open();
    ASSERT_TRUE(m_completions.wait_for_output_available(1));
    EXPECT_EQ(take(), "1");
    auto metadata = m_taken.back()->metadata();
    // Size and depth come from the export, the duration from the record given to queue_picture.
    EXPECT_EQ(metadata.size, (FrameSize{60, 40}));
    EXPECT_EQ(metadata.bit_depth, 10);
    EXPECT_EQ(metadata.duration, Duration::from_milliseconds(33));
    EXPECT_FALSE(m_worker->is_decode_in_progress());
    EXPECT_EQ(m_gate.thread_names(), std::set<std::string>{"VulkanDecode"});
}

TEST_F(VulkanDecodeWorkerTest, EndOfStreamHandsOutTheRemainingFramesThenEndsEveryCall)
{
    m_gate.close();
    for (int id = 1; id <= 3; ++id)
        queue(id);
    m_worker->queue_end_of_stream_marker();
    // A second marker must not add anything: the results below are the same as for one.
    m_worker->queue_end_of_stream_marker();
    EXPECT_TRUE(m_worker->is_end_of_stream_marker_queued());

    // take_next_output now waits for the worker instead of asking for input.
    std::thread opener([&] {
        // Gives the first take() time to block. The expected results don't depend on it, as an
        // earlier opening yields the same frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_gate.open();
    });
    std::vector<std::string> results;
    for (int call = 0; call < 5; ++call)
        results.push_back(take());
    opener.join();

    EXPECT_EQ(results, (std::vector<std::string>{"1", "2", "3", "6: FFmpeg decoder has been flushed", "6: FFmpeg decoder has been flushed"}));

    // Clears the end of stream, so an empty worker asks for input again.
    m_worker->flush();
    EXPECT_FALSE(m_worker->is_end_of_stream_marker_queued());
    EXPECT_EQ(take(), "4: The Vulkan device has no finished frame to hand out");
}

TEST_F(VulkanDecodeWorkerTest, FlushDropsThePictureInHandAndEverythingQueued)
{
    m_gate.close();
    queue(1);
    // Picture 1 has to be in the worker's hands before the flush. Were it still queued, the flush
    // would free it too and the count would be 2, not 1.
    ASSERT_TRUE(m_gate.wait_until_entered(1));
    queue(2);
    m_worker->flush();
    EXPECT_EQ(m_freed, 1) << "the queued picture is freed by the flush";

    m_gate.open();
    // Picture 1 still finishes its export, but its result is thrown away, which is reported as
    // drained input and not as output.
    ASSERT_TRUE(m_completions.wait_for_input_drained(1));
    EXPECT_EQ(take(), "4: The Vulkan device has no finished frame to hand out");
    EXPECT_FALSE(m_worker->is_decode_in_progress());
    EXPECT_EQ(m_freed, 2);

    queue(3);
    ASSERT_TRUE(m_completions.wait_for_output_available(1));
    EXPECT_EQ(take(), "3");
    // Picture 2 never reached the export.
    EXPECT_EQ(m_gate.entered(), (std::vector<int>{1, 3}));
}

TEST_F(VulkanDecodeWorkerTest, AnErrorIsHandedOutOnceAfterTheFinishedFrames)
{
    m_gate.fail(2);
    for (int id = 1; id <= 3; ++id)
        queue(id);
    // Three reports for two frames: the failed picture also counts as available output, because
    // its error has to be fetched.
    ASSERT_TRUE(m_completions.wait_for_output_available(3));
    EXPECT_TRUE(m_worker->is_decode_in_progress());

    EXPECT_EQ(take(), "1");
    // Frame 3 overtakes the error of picture 2, since finished frames go out first.
    EXPECT_EQ(take(), "3");
    EXPECT_TRUE(m_worker->is_decode_in_progress()) << "an error waiting to be handed out is work in progress";
    EXPECT_EQ(take(), "2: picture 2 failed");
    EXPECT_EQ(take(), "4: The Vulkan device has no finished frame to hand out");
    EXPECT_FALSE(m_worker->is_decode_in_progress());

    // A later error of the worker replaces one not yet handed out; one
    // recorded from outside does not.
    m_gate.fail(4);
    m_gate.fail(5);
    queue(4);
    queue(5);
    ASSERT_TRUE(m_completions.wait_for_output_available(5));
    // The error of picture 5 is still waiting, so this one is discarded. The same call below, with
    // nothing waiting, is kept.
    m_worker->record_error_unless_one_waits(DecoderError{DecoderErrorCategory::DecoderFailure, "draining failed"sv});
    EXPECT_EQ(take(), "2: picture 5 failed");
    m_worker->record_error_unless_one_waits(DecoderError{DecoderErrorCategory::DecoderFailure, "draining failed"sv});
    EXPECT_EQ(take(), "2: draining failed");
}

TEST_F(VulkanDecodeWorkerTest, EveryHeldSurfaceMakesTheNextFrameWaitForStorage)
{
    std::atomic<int> storage_available{0};
    m_budget->set_storage_available_callback([&] { ++storage_available; });
    for (int id = 1; id <= 9; ++id)
        queue(id);
    // All nine exports finish although just eight surfaces may be lent: a surface counts against
    // the budget when its frame is taken, not when it is exported.
    ASSERT_TRUE(m_completions.wait_for_output_available(9));

    for (int id = 1; id <= 8; ++id)
        ASSERT_EQ(take(), std::to_string(id));
    EXPECT_EQ(take(), "5: Every video surface the decoder may hand out is held elsewhere");
    // Asking twice shows that a refusal leaves frame 9 in place; it is delivered once a surface
    // comes back.
    EXPECT_EQ(take(), "5: Every video surface the decoder may hand out is held elsewhere");

    m_taken.erase(m_taken.begin());
    EXPECT_EQ(storage_available, 1);
    EXPECT_EQ(take(), "9");
}

TEST_F(VulkanDecodeWorkerTest, DestructionFinishesThePictureInHandAndFreesTheRest)
{
    m_gate.close();
    for (int id = 1; id <= 3; ++id)
        queue(id);
    ASSERT_TRUE(m_gate.wait_until_entered(1));

    // The deletion below blocks until picture 1 is finished, so another thread has to open the
    // gate. The delay lets the destructor begin first; otherwise the worker could go on to picture
    // 2.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m_gate.open();
    });
    // Sets the member to null before deleting, so that TearDown does not delete the worker again.
    delete exchange(m_worker, nullptr);
    opener.join();

    EXPECT_EQ(m_gate.entered(), std::vector<int>{1});
    // One picture was freed after its export, the other two straight from the queue.
    EXPECT_EQ(m_freed, 3);
}

TEST(VulkanDecodedFrameMetadata, StreamAndCodecColourOverrideOnlyWhatTheySpecify)
{
    CICP const unspecified{};
    CICP const bt709{1, 1, 1, 0};
    struct Case {
        char const* name;
        CICP fallback;
        CICP from_stream;
        CICP from_codec;
        CICP expected;
    };
    // Fields are merged one by one, the codec first, then the stream, then the fallback. In the
    // edge case the codec's 4, 17 and 4 win, but its range of 2 specifies nothing, so the stream's
    // 1 stays. A 0 does count as specified for matrix and range, as the third case shows.
    Case const cases[] = {
        {"nothing known beyond the fallback", bt709, unspecified, unspecified, bt709},
        {"the stream's description", bt709, {9, 16, 9, 1}, unspecified, {9, 16, 9, 1}},
        {"the codec context wins over the stream", bt709, {9, 16, 9, 1}, {12, 18, 0, 0}, {12, 18, 0, 0}},
        {"reserved code points are ignored", bt709, {3, 3, 3, 3}, {13, 19, 15, 2}, bt709},
        {"edges of the specified ranges", unspecified, {22, 4, 14, 1}, {4, 17, 4, 2}, {4, 17, 4, 1}},
        {"primaries 23 is reserved", unspecified, {23, 2, 2, 2}, unspecified, unspecified},
    };
    for (auto const& test_case : cases) {
        ColorMetadata fallback{test_case.fallback, {}, {}, {}};
        VulkanFrameRecord record{{}, {}, {test_case.from_stream, {}, {}, {}}};
        auto metadata = vulkan_decoded_frame_metadata(fallback, record, test_case.from_codec, {16, 9}, 8);
        EXPECT_EQ(metadata.color.cicp, test_case.expected) << test_case.name;
    }
}

TEST(VulkanDecodedFrameMetadata, HdrMetadataOfTheStreamFillsInTheFallback)
{
    MasteringDisplay display{0.68f, 0.32f, 0.265f, 0.69f, 0.15f, 0.06f, 0.3127f, 0.329f, 1000, 0.005f};
    ColorMetadata fallback{{}, {}, ContentLightLevel{1000, 50}, 80.0f};
    // The light level of 0 is treated as unknown: merged with the fallback's {1000, 50}, {0, 400}
    // becomes {1000, 400}. The other stream values replace the fallback's whole.
    VulkanFrameRecord record{Duration::from_milliseconds(-5), Duration::from_milliseconds(40), {{}, display, ContentLightLevel{0, 400}, 203.0f}};

    auto metadata = vulkan_decoded_frame_metadata(fallback, record, {}, {1920, 1080}, 10);
    EXPECT_EQ(metadata.color.mastering_display, display);
    EXPECT_EQ(metadata.color.content_light_level, (ContentLightLevel{1000, 400}));
    EXPECT_EQ(metadata.color.maximum_scene_luminance, 203.0f);
    // A negative timestamp is passed on unchanged.
    EXPECT_EQ(metadata.timestamp, Duration::from_milliseconds(-5));
    EXPECT_EQ(metadata.duration, Duration::from_milliseconds(40));
    EXPECT_EQ(metadata.size, (FrameSize{1920, 1080}));
    EXPECT_EQ(metadata.bit_depth, 10);
    EXPECT_EQ(metadata.subsampling, (ChromaSubsampling{true, true}));

    // Without a fallback level, a 0 in the stream stays 0.
    auto without_fallback = vulkan_decoded_frame_metadata({}, record, {}, {16, 16}, 8);
    EXPECT_EQ(without_fallback.color.content_light_level, (ContentLightLevel{0, 400}));
    // An empty record and an unspecified codec colour leave the fallback as it was.
    EXPECT_EQ(vulkan_decoded_frame_metadata(fallback, {}, {}, {16, 16}, 8).color, fallback);
}
