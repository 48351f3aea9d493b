#pragma once

#include <cstdint>
#include <string_view>

namespace wire {

// Why an encode failed, with what the caller needs to know about it.
struct EncodeError {
    enum class Kind : std::uint8_t {
        // A byte, string or array length that does not fit the 32-bit size.
        SizeTooLarge,
        // A value that its record has no encoding for.
        InvalidValue,
        // Duplicating a borrowed descriptor failed.
        Attachment,
    };

    static EncodeError size_too_large(std::uint64_t length) { return {Kind::SizeTooLarge, length, {}, 0}; }
    static EncodeError invalid_value(std::string_view text) { return {Kind::InvalidValue, 0, text, 0}; }
    static EncodeError attachment(int error_code) { return {Kind::Attachment, 0, {}, error_code}; }

    bool operator==(EncodeError const&) const = default;

    Kind kind;
    std::uint64_t length;
    std::string_view text;
    int error_code;
};

// Why a decode failed. The payload is the field's full byte count for
// UnexpectedEnd, the announced size for SizeTooLarge and the byte for
// InvalidBool.
struct DecodeError {
    enum class Kind : std::uint8_t {
        UnexpectedEnd,
        SizeTooLarge,
        InvalidBool,
        InvalidUtf8,
        InvalidValue,
        MissingAttachment,
    };

    static DecodeError unexpected_end(std::uint64_t bytes_needed) { return {Kind::UnexpectedEnd, bytes_needed, {}}; }
    static DecodeError size_too_large(std::uint64_t size) { return {Kind::SizeTooLarge, size, {}}; }
    static DecodeError invalid_bool(std::uint8_t byte) { return {Kind::InvalidBool, byte, {}}; }
    static DecodeError invalid_utf8() { return {Kind::InvalidUtf8, 0, {}}; }
    static DecodeError invalid_value(std::string_view text) { return {Kind::InvalidValue, 0, text}; }
    static DecodeError missing_attachment() { return {Kind::MissingAttachment, 0, {}}; }

    bool operator==(DecodeError const&) const = default;

    Kind kind;
    std::uint64_t value;
    std::string_view text;
};

}
