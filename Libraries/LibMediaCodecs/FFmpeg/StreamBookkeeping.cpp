/*
 * Numbers coded frames as they go in and gives each record back once, when asked by that number.
 * Adding, taking and flushing share one map and one counter.
 */
#include <AK/Format.h>
#include <LibMediaCodecs/FFmpeg/StreamBookkeeping.h>

namespace Media::FFmpeg {

ErrorOr<u64, DecoderError> StreamBookkeeping::add(CodedFrame const& frame, DecodeIntent intent)
{
    auto const packet_timestamp = m_next_packet_timestamp++;

    // Old records are searched for only once the map holds 256 of them. Adding packet 300 then
    // drops records up to 44, since 44 + 256 is not above 300, and keeps 45.
    if (m_frame_records.size() >= record_lifetime) {
        size_t pruned = 0;
        m_frame_records.remove_all_matching([&](u64 recorded_timestamp, FrameRecord const&) {
            if (recorded_timestamp + record_lifetime > packet_timestamp)
                return false;
            ++pruned;
            return true;
        });
        if (pruned > 0)
            dbgln("FFmpeg: {} frames were never output", pruned);
    }

    FrameRecord record{frame.timestamp, frame.duration, intent, m_tracker.metadata_for_coded_frame(frame)};
    if (m_frame_records.try_set(packet_timestamp, move(record)).is_error())
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::ResourceExhausted, ""sv);
    return packet_timestamp;
}

Optional<FrameRecord> StreamBookkeeping::take(u64 packet_timestamp)
{
    return m_frame_records.take(packet_timestamp);
}

void StreamBookkeeping::flush()
{
    m_frame_records.clear();
    m_tracker.reset();
}

}
