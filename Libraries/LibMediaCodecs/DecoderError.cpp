/*
 * Pairs an error category with a text and carries both over IPC. The text is either a borrowed
 * static view or an owned String, which message() presents alike; a decoded error owns its text.
 */
#include <AK/Try.h>
#include <LibIPC/Decoder.h>
#include <LibIPC/Encoder.h>
#include <LibMediaCodecs/DecoderError.h>

namespace Media {

static void verify_category(DecoderErrorCategory category)
{
    // A cast can put any u8 into the enum, but only 0 to 11 are accepted.
    VERIFY(static_cast<u8>(category) < decoder_error_category_count);
}

DecoderError::DecoderError(DecoderErrorCategory category, StringView fixed_text)
    : m_category(category)
    , m_message(fixed_text)
{
    verify_category(category);
}

DecoderError::DecoderError(DecoderErrorCategory category, String text)
    : m_category(category)
    , m_message(move(text))
{
    verify_category(category);
}

DecoderError DecoderError::with_location(DecoderErrorCategory category, StringView message, StringView function, StringView file, u32 line)
{
    return formatted(category, "[{} @ {}:{}]: {}", function, file, line, message);
}

// For an owned text the view is valid only while this error lives unchanged.
StringView DecoderError::message() const
{
    return m_message.visit(
        [](StringView text) { return text; },
        [](String const& text) { return text.view(); });
}

ErrorOr<void> DecoderError::encode(IPC::Encoder& encoder) const
{
    TRY(encoder.encode(m_category));
    return encoder.encode(message());
}

ErrorOr<DecoderError> DecoderError::decode(IPC::Decoder& decoder)
{
    auto const category = TRY(decoder.decode<u8>());
    // Tested before the cast, because the constructor would abort on 12 or more.
    if (category >= decoder_error_category_count)
        return Error::from_string_literal("IPC: Invalid decoder error category"sv);
    auto const text = TRY(decoder.decode<ByteString>());
    return DecoderError{static_cast<DecoderErrorCategory>(category), TRY(String::from_utf8(text.view()))};
}

}
