/*
 * Drives one decoder of a connected service. The constructor creates the decoder, lays the
 * stream's packets end to end in a shared buffer and hands that over; from then on a submission
 * names its data by offset and size. Decoded frames collect in the client peer while one of its
 * waits runs, and take_new_pictures hashes those not yet taken and releases them.
 */
#pragma once

#include "ServiceClient.h"
#include "TestStreams.h"
#include <LibMediaCodecs/VideoFramePlaneLayout.h>
#include <set>

namespace OrvendelTest {

using FrameDecoded = Messages::VideoDecoderClient::FrameDecoded;
using CodedFrameConsumed = Messages::VideoDecoderClient::CodedFrameConsumed;
using DecoderFailed = Messages::VideoDecoderClient::DecoderFailed;
using DecoderDrained = Messages::VideoDecoderClient::DecoderDrained;
using DecoderWaitingForStorage = Messages::VideoDecoderClient::DecoderWaitingForStorage;

// A client with one decoder whose ring holds a whole test stream, each
// packet at its own place.
class DecodingClient {
public:
    static constexpr u64 decoder_id = 7;

    // The stream is kept by reference and must outlive this object. If the service gave no client,
    // the ring and the placements stay empty, so a test must check running.client before it calls
    // the other methods.
    DecodingClient(std::vector<std::string> const& options, TestStream const& stream, u32 generation = 1)
        : running(options)
        , m_stream(stream)
    {
        if (!running.client)
            return;
        client().post<Messages::Orvendel::CreateDecoder>(decoder_id, generation, stream.codec, MUST(ByteBuffer::copy(ReadonlyBytes{stream.codec_initialization_data.data(), stream.codec_initialization_data.size()})));
        u64 total = 0;
        for (auto const& packet : stream.packets)
            total += packet.bytes.size();
        ring = MUST(Core::AnonymousBuffer::create_with_size(total));
        u64 offset = 0;
        // Packets of 100 and 50 bytes are placed at {0, 100} and {100, 50}, in a ring of 150
        // bytes.
        for (auto const& packet : stream.packets) {
            std::memcpy(ring.data<u8>() + offset, packet.bytes.data(), packet.bytes.size());
            placements.push_back({offset, packet.bytes.size()});
            offset += packet.bytes.size();
        }
        // Posted once the packets are copied, so the ring is complete when the service gets it.
        client().post<Messages::Orvendel::ReplaceCodedDataRing>(decoder_id, ring);
    }

    ClientPeer& client() { return *running.client; }

    void submit(size_t index, u32 generation)
    {
        submit_at(placements[index].first, placements[index].second, generation, m_stream.packets[index]);
    }

    void submit_all(u32 generation)
    {
        for (size_t index = 0; index < m_stream.packets.size(); ++index)
            submit(index, generation);
    }

    // Submits the whole stream and releases nothing, until the session
    // waits for storage.
    bool hold_all_storage()
    {
        submit_all(1);
        // The count covers the whole connection, so an earlier wait for storage satisfies it too.
        return client().wait_for_count<DecoderWaitingForStorage>(1);
    }

    // Takes flags and timestamp from the packet but the range from the caller, unchecked, so a
    // test can name a range that is not the packet's own.
    void submit_at(u64 offset, u64 size, u32 generation, CodedPacket const& packet, Optional<float> scene_peak = {})
    {
        auto const flags = packet.keyframe ? Media::FrameFlags::Keyframe : Media::FrameFlags::None;
        auto const timestamp = Duration::from_nanoseconds(packet.timestamp_microseconds * 1000);
        client().post<Messages::Orvendel::SubmitCodedFrame>(decoder_id, generation, offset, size, timestamp, timestamp, Duration::from_milliseconds(33), flags, scene_peak, Optional<ByteBuffer>{}, Media::DecodeIntent::Output, Optional<Duration>{});
    }

    void release(u64 frame_id) { client().post<Messages::Orvendel::ReleaseFrame>(frame_id); }

    // The MD5 of each picture received since the last call, as the command
    // line computes it: the planes one after another, rows without padding.
    // Each is released at once unless asked otherwise.
    std::vector<std::string> take_new_pictures(bool release_them = true)
    {
        std::vector<std::string> md5s;
        auto frames = client().all<FrameDecoded>();
        // all() lists the frames from the start each time. With 3 taken and 5 received, only
        // indices 3 and 4 are new.
        for (size_t i = m_pictures_taken; i < frames.size(); ++i) {
            // Hashed before the release, after which the service may reuse the storage.
            md5s.push_back(picture_md5(*frames[i]));
            if (release_them)
                release(frames[i]->frame_id());
        }
        m_pictures_taken = frames.size();
        return md5s;
    }

    static std::string picture_md5(FrameDecoded const& frame)
    {
        auto const& buffer = frame.frame().get<Core::AnonymousBuffer>();
        auto const& metadata = frame.metadata();
        auto const layout = MUST(Media::VideoFramePlaneLayout::compute(metadata.size, metadata.bit_depth, metadata.subsampling));
        // The buffer may be larger than the planes; the rest is not hashed.
        EXPECT_GE(buffer.size(), layout.total_size);
        auto const* base = buffer.data<u8>();
        return md5_of_planes({{base, layout.y_size}, {base + layout.u_offset, layout.u_size}, {base + layout.v_offset, layout.v_size}});
    }

    ConnectedService running;
    Core::AnonymousBuffer ring;
    std::vector<std::pair<u64, u64>> placements;

private:
    TestStream const& m_stream;
    size_t m_pictures_taken{0};
};

}
