/*
 * Builds short failure messages in a fixed buffer and sends them to standard error.
 * warn_error_line gathers prefix, error text and newline in one DiagnosticText before writing its
 * view.
 */
#include <AK/Diagnostics.h>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace AK::Detail {

void DiagnosticText::append(StringView text)
{
    size_t room = sizeof(m_buffer) - m_length;
    // Copies only what fits: with 1020 bytes stored, a 10-byte text loses its last 6.
    size_t count = text.length() < room ? text.length() : room;
    if (count > 0)
        std::memcpy(m_buffer + m_length, text.characters_without_null_termination(), count);
    m_length += count;
}

void DiagnosticText::append_decimal(i64 value)
{
    // The longest i64 needs 20 characters and a terminator, so snprintf never cuts the number.
    char digits[24];
    int length = std::snprintf(digits, sizeof(digits), "%lld", static_cast<long long>(value));
    append({ digits, static_cast<size_t>(length) });
}

void DiagnosticText::append_error(Error const& error)
{
    switch (error.kind()) {
    case Error::Kind::Errno:
        append(StringView::from_c_string(std::strerror(error.code())));
        append(" (errno="sv);
        append_decimal(error.code());
        append(")"sv);
        return;
    case Error::Kind::Syscall:
        append(error.string_literal());
        append(": "sv);
        append(StringView::from_c_string(std::strerror(error.code())));
        append(" (errno="sv);
        append_decimal(error.code());
        append(")"sv);
        return;
    case Error::Kind::StringLiteral:
        append(error.string_literal());
        return;
    }
    VERIFY_NOT_REACHED();
}

bool stderr_is_terminal()
{
    // Redirected or closed output makes isatty return 0, so this gives false.
    return isatty(STDERR_FILENO) == 1;
}

void write_to_stderr(StringView text)
{
    std::fwrite(text.characters_without_null_termination(), 1, text.length(), stderr);
}

}

namespace AK::Detail {

void warn_error_line(StringView prefix, Error const& error)
{
    DiagnosticText text;
    text.append(prefix);
    text.append_error(error);
    text.append("\n"sv);
    write_to_stderr(text.view());
}

}
