/*
 * Makes and inspects IPC messages for tests: encoded_message produces the bytes, ReceivedMessage
 * feeds bytes and descriptors to a decoder, and the other helpers turn bytes into readable hex or
 * ask the kernel about a descriptor.
 */
#pragma once

#include "OpenDescriptors.h"
#include "../LibCore/TextHelpers.h"
#include <AK/MemoryStream.h>
#include <AK/Queue.h>
#include <AK/Try.h>
#include <LibIPC/Attachment.h>
#include <LibIPC/Decoder.h>
#include <LibIPC/Encoder.h>
#include <LibIPC/Message.h>
#include <cstdio>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

using namespace std::string_literals;

// "01 ff 7a" to bytes and back.
inline std::vector<u8> from_hex(std::string const& text)
{
    std::vector<u8> bytes;
    // Each step covers two digits and a space: "01 ff 7a" is read at 0, 3 and 6. An empty text
    // yields no bytes.
    for (size_t i = 0; i + 1 < text.size(); i += 3)
        bytes.push_back(static_cast<u8>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return bytes;
}

inline std::string hex_of(ReadonlyBytes bytes)
{
    std::string text;
    for (u8 byte : bytes) {
        // Room for a space, two digits and the terminating null.
        char digits[4];
        std::snprintf(digits, sizeof(digits), text.empty() ? "%02x" : " %02x", byte);
        text += digits;
    }
    return text;
}

template<typename EncodeFields>
IPC::MessageBuffer encoded_message(EncodeFields encode_fields)
{
    IPC::MessageBuffer buffer;
    IPC::Encoder encoder{buffer};
    MUST(encode_fields(encoder));
    return buffer;
}

// A message as the transport hands it over: bytes, and descriptors whose
// ownership passes to the message.
struct ReceivedMessage {
    explicit ReceivedMessage(std::vector<u8> message_bytes, std::vector<int> fds = {})
        : bytes(std::move(message_bytes))
    {
        for (int fd : fds)
            attachments.enqueue(IPC::Attachment::from_fd(fd));
    }

    // The order of these members matters: the stream views the bytes, and the decoder refers to
    // the stream and the attachments, so each must be built after what it uses.
    std::vector<u8> bytes;
    Queue<IPC::Attachment> attachments;
    FixedMemoryStream stream{ReadonlyBytes{bytes.data(), bytes.size()}};
    IPC::Decoder decoder{stream, attachments};
};

inline bool same_file(int first, int second)
{
    struct stat a { };
    struct stat b { };
    // Device and inode identify the file, so a duplicate with another number matches; a closed
    // descriptor never does.
    return ::fstat(first, &a) == 0 && ::fstat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

inline bool is_open(int fd)
{
    struct stat status { };
    return ::fstat(fd, &status) == 0;
}
