// Reads arbitrary bytes as an mDNS message from the group: everything must be
// accepted or refused with a reason, and an accepted message must write back
// to one that reads with the same entries.

#include "FuzzCheck.h"
#include <LibWebRTC/Stack/MdnsMessage.h>
#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    auto parsed = webrtc::stack::MdnsMessage::parse(std::span<std::uint8_t const>{data, size});
    if (parsed.is_error()) {
        fuzz_check(!parsed.error().message().empty(), "a refusal has a reason");
        return 0;
    }
    auto const& message = parsed.value();
    auto reread = webrtc::stack::MdnsMessage::parse(message.serialize());
    fuzz_check(!reread.is_error(), "a written message reads back");
    fuzz_check(reread.value().questions.size() == message.questions.size() && reread.value().answers.size() == message.answers.size(), "a written message keeps its entries");
    for (std::size_t index = 0; index < message.answers.size(); ++index)
        fuzz_check(reread.value().answers[index].data == message.answers[index].data, "a written record keeps its data");
    return 0;
}
