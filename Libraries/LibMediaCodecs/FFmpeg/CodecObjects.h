#pragma once

#include <AK/Platform.h>
#include <AK/StdLibExtras.h>
#include <LibMediaCodecs/FFmpeg/FFmpegFunctions.h>

namespace Media::FFmpeg {

// A codec context with the packet and the frame that are exchanged with it,
// each freed through the table of the library that made it.
struct CodecObjects {
    AK_MAKE_NONCOPYABLE(CodecObjects);

public:
    explicit CodecObjects(FFmpegFunctions const& functions)
        : functions(functions)
    {
    }

    CodecObjects(CodecObjects&& other)
        : functions(other.functions)
        , context(exchange(other.context, nullptr))
        , packet(exchange(other.packet, nullptr))
        , frame(exchange(other.frame, nullptr))
    {
    }

    ~CodecObjects();

    FFmpegFunctions const& functions;
    AVCodecContext* context{nullptr};
    AVPacket* packet{nullptr};
    AVFrame* frame{nullptr};
};

}
