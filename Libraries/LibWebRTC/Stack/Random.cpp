/*
 * Draws bytes from the kernel and shapes them into integers and ICE text.
 */
#include <AK/SecondHalf/Panic.h>
#include <LibWebRTC/Stack/Random.h>
#include <cerrno>
#include <string_view>
#include <sys/random.h>

namespace webrtc::stack {

void fill_random(std::span<std::uint8_t> bytes)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        // A call may return fewer bytes than asked, so the loop continues behind those already
        // filled; an empty span makes no call.
        auto const got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ak::panic("getrandom failed");
        }
        filled += static_cast<std::size_t>(got);
    }
}

std::uint64_t random_u64()
{
    std::uint8_t bytes[8];
    fill_random(bytes);
    std::uint64_t value = 0;
    for (auto const byte : bytes)
        value = value << 8 | byte;
    return value;
}

ak::String random_ice_text(std::size_t length)
{
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    static_assert(alphabet.size() == 64);
    ak::Vector<std::uint8_t> bytes(length);
    fill_random(bytes);
    ak::String text;
    // 256 is a multiple of 64, so keeping the low six bits favours no character. Byte 65 gives
    // index 1, "B".
    for (auto const byte : bytes)
        text.push_back(alphabet[byte & 63]);
    return text;
}

}
