#pragma once

#include <AK/ErrorOr.h>
#include <AK/MemoryStream.h>
#include <AK/NonnullOwnPtr.h>
#include <AK/Types.h>
#include <LibIPC/Encoder.h>
#include <LibIPC/Message.h>

// What every generated endpoint shares to write and read a message's header
// and fields.
namespace IPC {

// The magic and id, then each field in order. On failure the buffer is
// dropped, which closes the descriptors appended so far.
template<typename... Fields>
ErrorOr<MessageBuffer> encode_message(u32 magic, i32 id, Fields&... fields)
{
    MessageBuffer buffer;
    Encoder encoder{buffer};
    TRY(encoder.encode(magic));
    TRY(encoder.encode(id));
    ErrorOr<void> result;
    (void)((result = encoder.encode(fields), !result.is_error()) && ...);
    TRY(result);
    return buffer;
}

// Reads the header of a message meant for the endpoint with this magic and
// returns its id; the stream is left at the first field.
ErrorOr<i32> read_message_id(FixedMemoryStream&, u32 expected_magic);

// A synchronous request's answer as the stub hands it to the connection. The
// answer is always sent, so running out of memory here stops the process.
inline NonnullOwnPtr<MessageBuffer> response_buffer(MessageBuffer buffer)
{
    return make<MessageBuffer>(move(buffer));
}

}
