#pragma once

#include <AK/ErrorOr.h>
#include <AK/Format.h>
#include <AK/String.h>
#include <AK/StringView.h>
#include <AK/Try.h>
#include <AK/Types.h>
#include <AK/Variant.h>

namespace IPC {
class Decoder;
class Encoder;
}

namespace Media {

// The number is what travels to the client and what callers test. Categories
// 4, 5 and 6 are the normal non-frame outcomes of taking output; the others
// are failures of the stream.
enum class DecoderErrorCategory : u8 {
    Unspecified0 = 0,
    Unspecified1 = 1,
    DecoderFailure = 2,
    Unspecified3 = 3,
    NeedsMoreInput = 4,
    WaitingForOutputStorage = 5,
    EndOfStream = 6,
    ResourceExhausted = 7,
    CorruptedData = 8,
    InvalidState = 9,
    NotSupported = 10,
    Unspecified11 = 11,
};

constexpr u8 decoder_error_category_count = 12;

class DecoderError {
public:
    // The text must live in static storage.
    DecoderError(DecoderErrorCategory, StringView fixed_text);
    DecoderError(DecoderErrorCategory, String);

    // For a generic error turning into a decoder error on its way up:
    // "[function @ file:line]: message".
    static DecoderError with_location(DecoderErrorCategory, StringView message, StringView function, StringView file, u32 line);

    template<typename... Parameters>
    static DecoderError formatted(DecoderErrorCategory category, AK::FormatStringArgument format, Parameters const&... parameters)
    {
        return {category, MUST(String::formatted(format, parameters...))};
    }

    DecoderErrorCategory category() const { return m_category; }
    StringView message() const;

    ErrorOr<void> encode(IPC::Encoder&) const;
    // Refuses a category above 11 and a text that is not UTF-8.
    static ErrorOr<DecoderError> decode(IPC::Decoder&);

private:
    DecoderErrorCategory m_category;
    Variant<StringView, String> m_message;
};

}

// A located error made where the macro is used.
#define DECODER_ERROR_WITH_LOCATION(category, message) \
    ::Media::DecoderError::with_location((category), (message), ::AK::StringView{__func__, sizeof(__func__) - 1}, __FILE__ ""sv, __LINE__)

template<>
struct AK::Formatter<Media::DecoderError> : AK::Formatter<AK::StringView> {
    ErrorOr<void> format(FormatBuilder& builder, Media::DecoderError const& error)
    {
        return Formatter<StringView>::format(builder, error.message());
    }
};
