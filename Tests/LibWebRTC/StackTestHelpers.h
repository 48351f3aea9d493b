/*
 * Small text helpers for the stack's tests: they turn its strings and errors into std::string,
 * read the Opus payload type out of a session description, and supply a fixed browser offer with
 * the line ends SDP requires.
 */
#pragma once

#include <AK/SecondHalf/Allocator.h>
#include <LibWebRTC/Stack/Error.h>
#include <regex>
#include <string>
#include <string_view>

inline std::string stack_text(std::string_view text)
{
    return std::string{text};
}

template<typename T>
std::string stack_error_text(webrtc::stack::Result<T> const& result)
{
    return result.is_error() ? std::string{result.error().message()} : std::string{"(no error)"};
}

// The Opus payload type a description gives.
inline int opus_payload_type(std::string const& sdp)
{
    std::smatch match;
    // The first match counts: "a=rtpmap:111 opus/48000/2" gives 111, and a description without
    // such a line gives -1.
    if (!std::regex_search(sdp, match, std::regex{"a=rtpmap:(\\d+) opus/48000/2"}))
        return -1;
    return std::stoi(match[1]);
}

// A data-channel offer as browsers write it, with LF line ends replaced by
// CRLF.
inline std::string crlf(std::string_view text)
{
    std::string out;
    for (char const character : text) {
        // A CR goes before each LF whatever precedes it, so the input must have bare LF ends;
        // "\r\n" would become "\r\r\n".
        if (character == '\n')
            out += '\r';
        out += character;
    }
    return out;
}

inline std::string const& browser_offer()
{
    // Built on the first call and kept, so the returned reference stays valid for later callers.
    static std::string const offer = crlf(R"(v=0
o=- 4611731400430051336 2 IN IP4 127.0.0.1
s=-
t=0 0
a=group:BUNDLE 0
a=extmap-allow-mixed
a=msid-semantic: WMS
m=application 9 UDP/DTLS/SCTP webrtc-datachannel
c=IN IP4 0.0.0.0
a=candidate:1467250027 1 udp 2122260223 10.200.0.2 46243 typ host generation 0
a=ice-ufrag:EsAw
a=ice-pwd:P2uYro0UCOQ4zxjKXaWCBui1
a=ice-options:trickle
a=fingerprint:sha-256 D2:FA:0E:C3:22:59:5E:14:95:69:92:3D:13:B4:84:24:2C:C2:A2:C0:3E:FD:34:8E:5E:EA:6F:AF:52:CE:E6:0F
a=setup:actpass
a=mid:0
a=sctp-port:5000
a=max-message-size:262144
)");
    return offer;
}
