/*
 * Checks a message against its size limits before giving up its bytes; its descriptors stay in the
 * buffer.
 */
#include <AK/Assertions.h>
#include <LibIPC/Message.h>

namespace IPC {

MessageData MessageBuffer::take_data_for_transfer()
{
    VERIFY(m_data.size() <= MAX_MESSAGE_PAYLOAD_SIZE);
    VERIFY(m_attachments.size() <= MAX_MESSAGE_FD_COUNT);
    return move(m_data);
}

}
