// Streams arbitrary bytes, cut into reads of arbitrary sizes and with real
// descriptors of several kinds beside them, into the frame reader of the
// second half's socket transport. Every stream must end in whole messages
// within the frame limits, in a refusal, or in waiting for more; and no
// descriptor may stay open once the reader and its messages are gone.
//
// Input: a sequence of reads, each one byte (descriptor count in bits 0 to
// 2), one byte per descriptor choosing its kind, a u16 little-endian length,
// then that many stream bytes (fewer when the input ends).

#include "../FuzzDescriptors.h"
#include <AK/Assertions.h>
#include <LibIPC/TransportFrame.h>
#include <LibIPC/Wire/SocketTransportFrameReader.h>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

using Outcome = wire::SocketTransportFrameReader::Outcome;

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size)
{
    size_t const descriptors_before = FuzzDescriptors::open_descriptor_count();
    {
        wire::SocketTransportFrameReader reader;
        ak::Vector<wire::MessageRecord> messages;
        size_t index = 0;
        while (index < size) {
            size_t const descriptor_count = data[index++] & 7;
            ak::Vector<wire::OwnedFd> fds;
            for (size_t i = 0; i < descriptor_count && index < size; ++i) {
                int const fd = FuzzDescriptors::descriptor_of_kind(data[index++]);
                if (fd >= 0)
                    fds.emplace_back(fd);
            }
            if (size - index < 2)
                break;
            size_t length = data[index] | (data[index + 1] << 8);
            index += 2;
            length = std::min(length, size - index);

            auto space = reader.free_space();
            VERIFY(space.size() >= IPC::MAX_INLINE_PAYLOAD_SIZE && space.size() >= length);
            std::memcpy(space.data(), data + index, length);
            index += length;
            size_t const before = messages.size();
            auto const outcome = reader.take_read(length, std::move(fds), messages);
            for (size_t i = before; i < messages.size(); ++i) {
                VERIFY(messages[i].fds.size() < IPC::MAX_SHARED_MEMORY_MESSAGE_FD_COUNT);
                VERIFY(messages[i].bytes.size() <= IPC::MAX_UNPROCESSED_BYTES);
            }
            if (outcome.kind != Outcome::Kind::KeepReading) {
                VERIFY(outcome.kind == Outcome::Kind::OverLimit || !outcome.problem.empty());
                break;
            }
        }
    }
    VERIFY(FuzzDescriptors::open_descriptor_count() == descriptors_before);
    return 0;
}
