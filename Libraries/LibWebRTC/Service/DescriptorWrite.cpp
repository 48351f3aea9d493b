/*
 * Loops over write(), since one call may take only part: 5 of 8 bytes written leaves 3 for the
 * next.
 */
#include <LibWebRTC/Service/DescriptorWrite.h>
#include <cerrno>
#include <unistd.h>

namespace webrtc {

void write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto const written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

}
