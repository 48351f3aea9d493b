#pragma once

#include <AK/ErrorOr.h>
#include <AK/Function.h>
#include <AK/HashMap.h>
#include <AK/Mutex.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/NonnullRefPtr.h>
#include <AK/RefPtr.h>
#include <AK/Span.h>
#include <AK/StringView.h>
#include <AK/Types.h>
#include <LibIPC/ConnectionFromClient.h>
#include <LibMediaCodecs/DecodedFrame.h>
#include <LibMediaCodecs/DecoderSessionRequest.h>
#include <LibMediaCodecs/OrvendelEndpoint.h>
#include <LibMediaCodecs/VideoDecoderClientEndpoint.h>
#include <LibMediaCodecs/VideoDecoderRegistration.h>

namespace Media {

class OrvendelConnectionLink;

// The service's side of its one client. Handlers run on the main thread and
// only answer capability questions, create and destroy sessions and queue
// work for them; each session's own thread decodes and reports.
class OrvendelConnection final : public IPC::ConnectionFromClient<VideoDecoderClientEndpoint, OrvendelEndpoint> {
public:
    class DecoderSession;

    static constexpr int connection_client_id = 1;

    // On the thread whose event loop serves the connection.
    static ErrorOr<NonnullRefPtr<OrvendelConnection>> try_create(NonnullOwnPtr<IPC::TransportSocket>, Span<VideoDecoderRegistration const>);
    ~OrvendelConnection() override;

    StringView class_name() const override { return "OrvendelConnection"sv; }

    // Runs last when the connection dies.
    Function<void()> on_death;

    // Session threads: records a frame as lent to the client until it is
    // released, and returns the id the client will release it by.
    ErrorOr<u64> hold_frame(NonnullRefPtr<DecodedFrame> const&);

private:
    OrvendelConnection(NonnullOwnPtr<IPC::TransportSocket>, Span<VideoDecoderRegistration const>);

    void die() override;

    Messages::Orvendel::DecoderCapabilitiesResponse decoder_capabilities(ParsedCodec) override;
    void create_decoder(u64 decoder_id, u32 generation, CodecID, ByteBuffer codec_initialization_data) override;
    void destroy_decoder(u64 decoder_id) override;
    void replace_coded_data_ring(u64 decoder_id, Core::AnonymousBuffer ring) override;
    void submit_coded_frame(u64 decoder_id, u32 generation, u64 ring_offset, u64 size, Duration timestamp, Duration second_timestamp, Duration duration, FrameFlags, Optional<float> scene_peak, Optional<ByteBuffer> new_codec_initialization_data, DecodeIntent, Optional<Duration> output_deadline) override;
    void signal_end_of_stream(u64 decoder_id, u32 generation) override;
    void flush(u64 decoder_id, u32 generation) override;
    void release_frame(u64 frame_id) override;

    // Requests for an unknown decoder are dropped without a word: the client
    // may have destroyed it, or its creation may have failed.
    void queue_request(StringView handler, u64 decoder_id, SessionRequest);
    void misbehaved(StringView handler, StringView problem);

    RefPtr<OrvendelConnectionLink> m_link;
    Span<VideoDecoderRegistration const> m_registrations;
    HashMap<u64, NonnullRefPtr<DecoderSession>> m_sessions;

    Mutex m_frames_mutex;
    HashMap<u64, NonnullRefPtr<DecodedFrame>> m_held_frames;
    // Frame ids are never reused.
    u64 m_next_frame_id{1};
};

}
