#pragma once

#include <AK/Assertions.h>
#include <AK/StringView.h>
#include <AK/Types.h>

namespace AK {

// What went wrong in a fallible operation. Never owns memory: its text is a
// string literal or the name of a system call.
class Error {
public:
    enum class Kind : u8 {
        Errno = 0,
        Syscall = 1,
        StringLiteral = 3,
    };

    static Error from_errno(int code)
    {
        VERIFY(code != 0);
        return Error { {}, code, Kind::Errno };
    }

    static Error from_syscall(StringView syscall_name, int code)
    {
        return Error { syscall_name, code < 0 ? -code : code, Kind::Syscall };
    }

    static Error from_string_literal(StringView message)
    {
        return Error { message, 0, Kind::StringLiteral };
    }

    StringView string_literal() const { return m_string; }
    int code() const { return m_code; }
    Kind kind() const { return m_kind; }
    bool is_errno() const { return m_kind == Kind::Errno || m_kind == Kind::Syscall; }

    bool operator==(Error const&) const = default;

private:
    Error(StringView string, int code, Kind kind)
        : m_string(string)
        , m_code(code)
        , m_kind(kind)
    {
    }

    StringView m_string;
    int m_code { 0 };
    Kind m_kind { Kind::Errno };
};

}

using AK::Error;
