/*
 * Passes a session description through the standard streams as one line of base64. Reading
 * collects bytes up to a line feed, checks them as UTF-8, trims white space and hands the rest to
 * the decoder; writing encodes, adds the line feed and flushes. Both hold the stream's own lock
 * for the whole line and report a stream failure as the text of errno.
 */
#include <LibWebRTC/Service/SessionDescriptionBase64.h>
#include <LibWebRTC/Service/SessionDescriptionStdio.h>
#include <LibWebRTC/Service/UnicodeWhitespace.h>
#include <LibWebRTC/Service/Utf8Lossy.h>
#include <cerrno>
#include <cstdio>
#include <system_error>

namespace webrtc {

namespace {

    Error system_error(int error_number)
    {
        return Error{std::generic_category().message(error_number)};
    }

    // Holds a stream's lock, so that the line is read or written whole while other
    // threads use the stream.
    class StreamLock {
    public:
        explicit StreamLock(FILE* stream)
            : m_stream(stream)
        {
            ::flockfile(m_stream);
        }
        ~StreamLock() { ::funlockfile(m_stream); }
        StreamLock(StreamLock const&) = delete;
        StreamLock& operator=(StreamLock const&) = delete;

    private:
        FILE* m_stream;
    };

    Result<ak::String> read_line_from_stdin()
    {
        StreamLock const lock{stdin};
        ak::String line;
        while (true) {
            // The unlocked call relies on the lock held above. The result stays an int so that EOF
            // differs from the byte 0xFF.
            int const character = ::getc_unlocked(stdin);
            if (character == EOF)
                break;
            line.push_back(static_cast<char>(character));
            if (character == '\n')
                break;
        }
        // End of input is not an error: a last line without a line feed is returned as it is, and
        // no input gives an empty line.
        if (::ferror_unlocked(stdin)) {
            // Saved before another call can change errno; clearing the stream's flags then lets a
            // later read start afresh.
            int const error_number = errno;
            ::clearerr_unlocked(stdin);
            return system_error(error_number);
        }
        if (!is_valid_utf8(line))
            return Error{"stream did not contain valid UTF-8"};
        return line;
    }

}

Result<RTCSessionDescription> read_session_description_from_stdin()
{
    auto line = read_line_from_stdin();
    if (line.is_error())
        return line.release_error().with_context("read sdp from stdin");
    auto const trimmed = trim_unicode_whitespace(line.value());
    if (trimmed.empty())
        return Error{"empty SDP on stdin"};
    return decode_session_description_base64(trimmed);
}

Result<void> print_session_description(RTCSessionDescription const& description)
{
    auto line = encode_session_description_base64(description);
    line.push_back('\n');
    // Taken after encoding, so other threads wait only for the output itself.
    StreamLock const lock{stdout};
    if (::fwrite_unlocked(line.data(), 1, line.size(), stdout) != line.size() || ::fflush_unlocked(stdout) != 0) {
        int const error_number = errno;
        ::clearerr_unlocked(stdout);
        return system_error(error_number);
    }
    return {};
}

}
