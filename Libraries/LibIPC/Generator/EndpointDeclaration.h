#pragma once

#include <AK/ByteString.h>
#include <AK/Types.h>
#include <AK/Vector.h>

namespace IPCGenerator {

struct Field {
    ByteString name;
    // C++ type text, as written in the declaration.
    ByteString type;
};

enum class MessageKind : u8 {
    Asynchronous,
    // A synchronous request; the response is the message after it.
    Request,
    Response,
};

struct MessageDeclaration {
    ByteString name;
    MessageKind kind{MessageKind::Asynchronous};
    // Ids count from 1 in declaration order, responses included.
    i32 id{0};
    // False for a message of the protocol that this side never posts: it
    // keeps its codec but gets no sender.
    bool has_sender{true};
    Vector<Field> fields;
};

struct EndpointDeclaration {
    ByteString name;
    u32 magic{0};
    // Header names as they go between the angle brackets or quotes of an
    // #include line.
    Vector<ByteString> includes;
    Vector<MessageDeclaration> messages;
};

}
