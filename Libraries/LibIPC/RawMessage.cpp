/*
 * Makes encoding an undecoded message fail with an error instead of stopping the process.
 */
#include <LibIPC/RawMessage.h>

namespace IPC {

ErrorOr<MessageBuffer> RawMessage::encode()
{
    return Error::from_string_literal("A message that arrived undecoded cannot be encoded"sv);
}

}
