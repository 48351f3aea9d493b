#include <AK/Try.h>
#include <LibMediaCodecs/DecoderError.h>

namespace Media {

static void verify_category(DecoderErrorCategory category)
{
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

StringView DecoderError::message() const
{
    return m_message.visit(
        [](StringView text) { return text; },
        [](String const& text) { return text.view(); });
}

}
