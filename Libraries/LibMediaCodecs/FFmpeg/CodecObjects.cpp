/*
 * Frees whatever a CodecObjects still holds, the context last; moved-from objects hold nothing.
 */
#include <LibMediaCodecs/FFmpeg/CodecObjects.h>

namespace Media::FFmpeg {

CodecObjects::~CodecObjects()
{
    if (packet)
        functions.av_packet_free(&packet);
    if (frame)
        functions.av_frame_free(&frame);
    if (context)
        functions.avcodec_free_context(&context);
}

}
