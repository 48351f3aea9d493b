#pragma once

#include <LibWebRTC/Service/Logger.h>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

// The service's log, for the whole test program: lines at info level and
// above, in a memory file of the test's own.
inline int service_log_file()
{
    static int const fd = [] {
        int const fd = ::memfd_create("service-log", MFD_CLOEXEC);
        (void)webrtc::install_logger(webrtc::Logger{webrtc::LogFilter::parse("info"), webrtc::LogStyle::Never, fd});
        return fd;
    }();
    return fd;
}

// Where the next line will go.
inline off_t service_log_end()
{
    return ::lseek(service_log_file(), 0, SEEK_END);
}

// What was logged from the offset on.
inline std::string service_log_since(off_t start)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        auto const count = ::pread(service_log_file(), buffer, sizeof(buffer), start);
        if (count <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(count));
        start += count;
    }
}
