// Runs the process-wide choice of a system libavcodec and says what it kept,
// so that tests can start it the way the service starts: as a new process,
// possibly with raised privileges.
#include <AK/Format.h>
#include <LibMediaCodecs/FFmpeg/SystemFFmpeg.h>

int main()
{
    using namespace Media::FFmpeg;
    SystemFFmpeg::load_for_process();
    auto const* library = SystemFFmpeg::library();
    if (!library) {
        outln("no library");
        return 0;
    }
    outln("libavcodec major {}", library->libavcodec_major());
    return 0;
}
