/*
 * Turns each error type into text by switching on its kind and adding the payload through small
 * helpers. The results are owning strings, so they outlive the error and any buffer used to build
 * them.
 */
#include <LibIPC/Wire/ErrorText.h>
#include <charconv>
#include <cstring>
#include <string_view>

namespace wire {

static ak::String with_number(std::string_view kind, std::uint64_t value)
{
    // The largest 64-bit value, 18446744073709551615, has exactly 20 digits. No terminator is
    // written, so the append below relies on the end pointer.
    char digits[20];
    auto const end = std::to_chars(digits, digits + sizeof(digits), value).ptr;
    ak::String text{kind};
    text += '(';
    text.append(digits, end);
    text += ')';
    return text;
}

static ak::String with_text(std::string_view kind, std::string_view value)
{
    ak::String text{kind};
    text += "(\"";
    text += value;
    text += "\")";
    return text;
}

// The GNU strerror_r returns a static text or one written into the buffer.
static ak::String system_error_text(int error_code)
{
    char buffer[128];
    // The string copies the text before the buffer goes out of scope, whichever of the two places
    // it came from.
    return ak::String{strerror_r(error_code, buffer, sizeof(buffer))};
}

ak::String error_text(DecodeError const& error)
{
    switch (error.kind) {
    case DecodeError::Kind::UnexpectedEnd:
        return "UnexpectedEnd";
    case DecodeError::Kind::SizeTooLarge:
        return with_number("SizeTooLarge", error.value);
    case DecodeError::Kind::InvalidBool:
        return with_number("InvalidBool", error.value);
    case DecodeError::Kind::InvalidUtf8:
        return "InvalidUtf8";
    case DecodeError::Kind::InvalidValue:
        return with_text("InvalidValue", error.text);
    case DecodeError::Kind::MissingAttachment:
        return "MissingAttachment";
    }
    // Reached only when kind holds none of the enumerators.
    return "DecodeError";
}

ak::String error_text(EncodeError const& error)
{
    switch (error.kind) {
    case EncodeError::Kind::SizeTooLarge:
        return with_number("SizeTooLarge", error.length);
    case EncodeError::Kind::InvalidValue:
        return with_text("InvalidValue", error.text);
    case EncodeError::Kind::Attachment:
        // The temporary description lives until with_text has copied it. EBADF gives
        // Attachment("Bad file descriptor").
        return with_text("Attachment", system_error_text(error.error_code));
    }
    return "EncodeError";
}

ak::String error_text(IoError const& error)
{
    switch (error.kind) {
    case IoError::Kind::System:
        return system_error_text(error.error_code);
    case IoError::Kind::InvalidData:
        return ak::String{error.text};
    case IoError::Kind::UnexpectedEnd:
        // The text is optional for this kind: read_payload_from_memfd gives none when the file is
        // too small, but gives one when a read ends early.
        return error.text.empty() ? ak::String{"unexpected end of data"} : ak::String{error.text};
    case IoError::Kind::OutOfMemory:
        return "out of memory";
    }
    return "IoError";
}

}
