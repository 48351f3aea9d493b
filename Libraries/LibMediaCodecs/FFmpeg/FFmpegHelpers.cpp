/*
 * Moves data between the media types and FFmpeg's C API: the configuration record goes in as
 * extradata, coded frames go in as packets, and send results and colour options come back as
 * DecoderError and CICP. Nothing here keeps state between calls; the caller owns the context and
 * the packet and passes them in with the function table. The configuration record has to be set
 * before the context is opened, because decoders read extradata while opening. What is allocated
 * for a single call is tied to a scope object, so early error returns release it too.
 */
#include <AK/Assertions.h>
#include <AK/StdLibExtras.h>
#include <AK/Try.h>
#include <LibMediaCodecs/FFmpeg/FFmpegHelpers.h>
#include <string.h>

namespace Media::FFmpeg {

static AVMediaType media_type_of(CodecID codec)
{
    switch (codec_kind(codec)) {
    case CodecKind::Video:
        return AVMEDIA_TYPE_VIDEO;
    case CodecKind::Audio:
        return AVMEDIA_TYPE_AUDIO;
    case CodecKind::None:
        break;
    }
    return AVMEDIA_TYPE_UNKNOWN;
}

namespace {

    class OwnedCodecParameters {
        AK_MAKE_NONCOPYABLE(OwnedCodecParameters);
        AK_MAKE_NONMOVABLE(OwnedCodecParameters);

    public:
        OwnedCodecParameters(FFmpegFunctions const& functions)
            : m_functions(functions)
            , m_parameters(functions.avcodec_parameters_alloc())
        {
        }

        ~OwnedCodecParameters()
        {
            if (m_parameters)
                m_functions.avcodec_parameters_free(&m_parameters);
        }

        // Null when the allocation failed, so callers check it before use.
        AVCodecParameters* get() const { return m_parameters; }

    private:
        FFmpegFunctions const& m_functions;
        AVCodecParameters* m_parameters{nullptr};
    };

}

ErrorOr<void, DecoderError> set_codec_initialization_data(FFmpegFunctions const& functions, AVCodecContext& context, CodecID codec, ReadonlyBytes data)
{
    if (data.is_empty())
        return {};
    // FFmpeg holds the extradata size in an int. The largest size let through is 2147483647, while
    // 2147483648 would turn negative in the cast below.
    if (data.size() >= (1ull << 31))
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::CorruptedData, "Codec initialization data is too large"sv);

    OwnedCodecParameters parameters(functions);
    if (!parameters.get())
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Failed to allocate FFmpeg codec parameters"sv};

    // Applying the parameters overwrites the context's own type and id, so both must be filled in
    // here or the context would lose its codec.
    parameters.get()->codec_type = media_type_of(codec);
    parameters.get()->codec_id = functions.codec_id(codec);
    // The buffer must come from FFmpeg's allocator because FFmpeg frees it. The extra bytes are
    // there for bitstream readers that run past the end, and they are zeroed so that such reads
    // see no garbage.
    auto* extradata = static_cast<u8*>(functions.av_malloc(data.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!extradata)
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Failed to allocate codec initialization data buffer for FFmpeg codec"sv};
    memcpy(extradata, data.data(), data.size());
    memset(extradata + data.size(), 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // From here the parameters own the buffer: avcodec_parameters_free releases it with the
    // struct, so no return path frees it separately.
    parameters.get()->extradata = extradata;
    parameters.get()->extradata_size = static_cast<int>(data.size());

    // This copies the extradata into the context, which is why the parameters may go away when the
    // function returns.
    if (functions.avcodec_parameters_to_context(&context, parameters.get()) < 0)
        return DecoderError{DecoderErrorCategory::ResourceExhausted, "Failed to apply codec initialization data to FFmpeg codec"sv};
    return {};
}

DecoderError decoder_error_for_send_result(int result)
{
    // Zero is success and has no error to map to, so callers test for it first.
    VERIFY(result != 0);
    if (result == AVERROR_EOF)
        return {DecoderErrorCategory::EndOfStream, "FFmpeg decoder has been flushed"sv};
    if (result == AVERROR(EINVAL))
        return {DecoderErrorCategory::InvalidState, "FFmpeg codec has not been opened"sv};
    if (result == AVERROR(ENOMEM))
        return {DecoderErrorCategory::ResourceExhausted, "FFmpeg codec ran out of internal memory"sv};
    // Not a failure of the stream: the packet was not consumed, and sending can go on once output
    // has been taken.
    if (result == AVERROR(EAGAIN))
        return {DecoderErrorCategory::WaitingForOutputStorage, "FFmpeg decoder cannot decode any more data until frames have been retrieved"sv};
    // Every remaining code, AVERROR_INVALIDDATA among them, is put down to the data.
    return {DecoderErrorCategory::CorruptedData, "FFmpeg codec reports that the data is corrupted"sv};
}

namespace {

    // Side data added for one send must not stay on the reused packet.
    class PacketSideDataScope {
        AK_MAKE_NONCOPYABLE(PacketSideDataScope);
        AK_MAKE_NONMOVABLE(PacketSideDataScope);

    public:
        PacketSideDataScope(FFmpegFunctions const& functions, AVPacket& packet)
            : m_functions(functions)
            , m_packet(packet)
        {
        }

        // Frees all side data on the packet, and does nothing harmful when none was attached.
        ~PacketSideDataScope() { m_functions.av_packet_free_side_data(&m_packet); }

    private:
        FFmpegFunctions const& m_functions;
        AVPacket& m_packet;
    };

}

ErrorOr<void, DecoderError> check_coded_frame_size(CodedFrame const& frame)
{
    // With a padding of 64 bytes, for example, the largest size accepted is 2147483647 - 64 - 1 =
    // 2147483582.
    if (frame.data.size() > max_coded_frame_size)
        return DECODER_ERROR_WITH_LOCATION(DecoderErrorCategory::CorruptedData, "Coded frame is too large"sv);
    return {};
}

ErrorOr<void, DecoderError> send_coded_frame_packet(FFmpegFunctions const& functions, AVCodecContext& context, AVPacket& packet, CodedFrame const& frame, u64 packet_timestamp)
{
    TRY(check_coded_frame_size(frame));

    // FFmpeg copies whatever it keeps of a packet that is not reference
    // counted, so the borrowed bytes need no copy here.
    packet.data = const_cast<u8*>(frame.data.data());
    packet.size = static_cast<int>(frame.data.size());
    // The cast keeps the bits, and the receiving side casts the picture's pts back to u64, so the
    // timestamp survives as a lookup key.
    packet.pts = static_cast<i64>(packet_timestamp);
    packet.dts = AV_NOPTS_VALUE;
    // Stands before the side data is attached, so that a failed allocation, a failed send and a
    // success all leave the packet without any.
    PacketSideDataScope side_data_scope(functions, packet);

    // A change announced with empty data attaches nothing, and the codec carries on with the
    // extradata it has.
    if (frame.has_new_codec_initialization_data && !frame.new_codec_initialization_data.is_empty()) {
        auto const& data = frame.new_codec_initialization_data;
        auto* side_data = functions.av_packet_new_side_data(&packet, AV_PKT_DATA_NEW_EXTRADATA, data.size());
        if (!side_data)
            return DecoderError{DecoderErrorCategory::ResourceExhausted, "Failed to allocate FFmpeg packet extradata"sv};
        memcpy(side_data, data.data(), data.size());
    }

    auto const result = functions.avcodec_send_packet(&context, &packet);
    if (result != 0)
        return decoder_error_for_send_result(result);
    return {};
}

// In H.273, 2 means unspecified and 0 and 3 are reserved, so none of them may replace a fallback.
static bool is_meaningful_color_primaries(i64 value)
{
    return value == 1 || (value >= 4 && value <= 12) || value == 22;
}

static bool is_meaningful_transfer_characteristics(i64 value)
{
    return value == 1 || (value >= 4 && value <= 18);
}

// Unlike in the two checks above, 0 counts here: it is the identity matrix, a real choice.
static bool is_meaningful_matrix_coefficients(i64 value)
{
    return value == 0 || value == 1 || (value >= 4 && value <= 14);
}

// The name must be an integer option of the codec context itself; any other name makes the lookup
// fail and trips the VERIFY.
static i64 codec_context_option(FFmpegFunctions const& functions, AVCodecContext& codec_context, char const* name)
{
    int64_t value = 0;
    VERIFY(functions.av_opt_get_int(&codec_context, name, 0, &value) == 0);
    return value;
}

CICP cicp_from_codec_context(FFmpegFunctions const& functions, AVCodecContext& context, CICP fallback)
{
    auto const primaries = codec_context_option(functions, context, "color_primaries");
    auto const transfer = codec_context_option(functions, context, "color_trc");
    auto const matrix = codec_context_option(functions, context, "colorspace");
    auto const range = codec_context_option(functions, context, "color_range");

    // FFmpeg's AVCOL values are the H.273 code points themselves.
    CICP cicp = fallback;
    // Each field is decided alone. Primaries of 9 with a transfer of 2 give 9 for the primaries
    // and the fallback's transfer. The checks also bound the values, so the casts to u8 lose
    // nothing.
    if (is_meaningful_color_primaries(primaries))
        cicp.color_primaries = static_cast<u8>(primaries);
    if (is_meaningful_transfer_characteristics(transfer))
        cicp.transfer_characteristics = static_cast<u8>(transfer);
    if (is_meaningful_matrix_coefficients(matrix))
        cicp.matrix_coefficients = static_cast<u8>(matrix);
    // An unspecified range matches neither branch and leaves the fallback's.
    if (range == AVCOL_RANGE_MPEG)
        cicp.range = 0;
    else if (range == AVCOL_RANGE_JPEG)
        cicp.range = 1;
    return cicp;
}

}
