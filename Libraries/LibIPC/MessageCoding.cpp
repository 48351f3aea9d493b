/*
 * Reads a message's header, the 4-byte endpoint magic and then the 4-byte id, and returns the id
 * only when the magic matches.
 */
#include <AK/Try.h>
#include <LibIPC/MessageCoding.h>

namespace IPC {

ErrorOr<i32> read_message_id(FixedMemoryStream& stream, u32 expected_magic)
{
    u32 magic = 0;
    TRY(stream.read_until_filled({reinterpret_cast<u8*>(&magic), sizeof(magic)}));
    if (magic != expected_magic)
        return Error::from_string_literal("Endpoint magic number mismatch, not my message!"sv);
    i32 id = 0;
    TRY(stream.read_until_filled({reinterpret_cast<u8*>(&id), sizeof(id)}));
    return id;
}

}
