/*
 * Makes strings from bytes, UTF-16 and builders, and looks into them. Text that is already UTF-8
 * goes to copy_of, while text that must change goes to converted, which fills storage of a size
 * measured beforehand. Both keep short text inside the String and allocate for longer text. The
 * functions named without_validation skip the checks and rely on their callers. from_utf8 and
 * from_string_builder let encoded surrogates through.
 */
#include <AK/String.h>
#include <AK/StringBuilder.h>
#include <AK/Try.h>
#include <AK/Utf16Conversions.h>
#include <AK/Utf16View.h>
#include <AK/Utf8Encoder.h>
#include <AK/Utf8Validator.h>
#include <cerrno>
#include <cstring>

namespace AK {

ErrorOr<String> String::copy_of(ReadonlyBytes bytes)
{
    String result;
    if (bytes.size() <= MAX_SHORT_STRING_BYTE_COUNT) {
        result.set_short_text(bytes);
        return result;
    }
    auto storage = TRY(result.allocate_storage(bytes.size()));
    std::memcpy(storage.data(), bytes.data(), bytes.size());
    return result;
}

ErrorOr<String> String::from_utf8(StringView text)
{
    // Refused before validation, which would read all of it.
    if (text.length() > Detail::StringData::max_byte_count)
        return Error::from_errno(EOVERFLOW);
    ReadonlyBytes const bytes{text.bytes(), text.length()};
    if (!is_valid_utf8_allowing_surrogates(bytes))
        return Error::from_string_literal("String::from_utf8: Input was not valid UTF-8"sv);
    return copy_of(bytes);
}

// There is no error to return, so a failure in copy_of is fatal; the caller vouches for the text.
String String::from_utf8_without_validation(ReadonlyBytes bytes)
{
    return MUST(copy_of(bytes));
}

ErrorOr<String> String::from_utf8_lenient(ReadonlyBytes bytes, LenientUtf8Decoder::AllowSurrogates allow_surrogates)
{
    if (bytes.size() > Detail::StringData::max_byte_count)
        return Error::from_errno(EOVERFLOW);
    // With Yes, an encoded surrogate such as ED A0 80 counts as valid; otherwise it is sent on to
    // be replaced.
    bool const valid = allow_surrogates == LenientUtf8Decoder::AllowSurrogates::Yes
        ? is_valid_utf8_allowing_surrogates(bytes)
        : validate_utf8_with_errors(bytes).error == Utf8Error::None;
    if (valid)
        return copy_of(bytes);

    // Each U+FFFD takes three bytes where it stood for one to three, so the
    // result is measured before it is made.
    u64 byte_count = 0;
    // This pass only adds up lengths: 41 FF 42 becomes 41 EF BF BD 42, so 3 bytes measure as 5.
    // The second pass must use the same bytes and setting, or it would write a different amount
    // than was reserved.
    LenientUtf8Decoder measure{allow_surrogates};
    measure.decode(bytes, true, [&](u32 code_point, bool) {
        u8 encoded[4];
        byte_count += encode_utf8(code_point, encoded);
    });
    if (byte_count > Detail::StringData::max_byte_count)
        return Error::from_errno(EOVERFLOW);
    return converted(static_cast<size_t>(byte_count), [&](u8* out) {
        LenientUtf8Decoder decoder{allow_surrogates};
        decoder.decode(bytes, true, [&](u32 code_point, bool) { out += encode_utf8(code_point, out); });
    });
}

ErrorOr<String> String::from_utf8_lenient_skipping_bom(ReadonlyBytes bytes, LenientUtf8Decoder::AllowSurrogates allow_surrogates)
{
    // Takes off one byte order mark only; a second one stays in the text as U+FEFF.
    if (bytes.size() > 2 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
        bytes = bytes.slice(3);
    return from_utf8_lenient(bytes, allow_surrogates);
}

ErrorOr<String> String::from_string_builder(StringBuilder& builder)
{
    auto const text = builder.string_view();
    if (text.length() > Detail::StringData::max_byte_count)
        return Error::from_errno(EOVERFLOW);
    if (!is_valid_utf8_allowing_surrogates({text.bytes(), text.length()}))
        return Error::from_string_literal("String::from_string_builder: Input was not valid UTF-8"sv);
    return from_string_builder_without_validation(builder);
}

String String::from_string_builder_without_validation(StringBuilder& builder)
{
    if (builder.is_inline()) {
        auto const text = builder.string_view();
        return from_utf8_without_validation({text.bytes(), text.length()});
    }
    // A heap buffer holds more than the inline capacity, so its text is long.
    size_t const byte_count = builder.length();
    // The String takes over the builder's buffer instead of copying it. The length is read
    // beforehand, while the builder still has the text.
    auto buffer = builder.release_heap_buffer();
    VERIFY(buffer.has_value());
    return String{Detail::StringData::adopt_builder_buffer(buffer->data, byte_count)};
}

// convert is called once with room for byte_count bytes and must write exactly that many: fewer
// would leave bytes unset, more would run past the end. Callers therefore measure with the
// counterpart of the function that converts.
template<typename Convert>
ErrorOr<String> String::converted(size_t byte_count, Convert convert)
{
    String result;
    if (byte_count <= MAX_SHORT_STRING_BYTE_COUNT) {
        u8 text[MAX_SHORT_STRING_BYTE_COUNT];
        convert(text);
        result.set_short_text({text, byte_count});
        return result;
    }
    auto storage = TRY(result.allocate_storage(byte_count));
    convert(storage.data());
    return result;
}

ErrorOr<String> String::from_utf16(Utf16View const& view)
{
    // ASCII and Latin-1 storage can't hold a surrogate, so No never causes a failure on this path.
    if (!view.has_utf16_storage())
        return from_utf16_code_units(view, AllowUnpairedSurrogates::No);
    auto const units = view.units();
    return converted(Utf16Conversions::utf8_length_replacing_unpaired_surrogates(units),
        [&](u8* out) { Utf16Conversions::convert_to_utf8_replacing_unpaired_surrogates(units, out); });
}

ErrorOr<String> String::from_utf16_code_units(Utf16View const& view, AllowUnpairedSurrogates allow_unpaired_surrogates)
{
    if (view.is_empty())
        return String{};
    if (view.has_ascii_storage())
        return from_utf8_without_validation(view.bytes());

    // Each Latin-1 byte is a code point: below 0x80 it stays one byte, from 0x80 up it takes two,
    // so E9 becomes C3 A9.
    if (view.has_latin1_storage()) {
        auto const bytes = view.bytes();
        return converted(Utf16Conversions::utf8_length_from_latin1(bytes), [&](u8* out) { Utf16Conversions::convert_latin1_to_utf8(bytes, out); });
    }

    auto const units = view.units();
    if (allow_unpaired_surrogates == AllowUnpairedSurrogates::Yes) {
        StringBuilder builder;
        MUST(builder.try_append_utf16(units));
        return from_string_builder_without_validation(builder);
    }
    if (!Utf16Conversions::validate(units))
        return Error::from_string_literal("Input was not valid UTF-16"sv);
    return converted(Utf16Conversions::utf8_length(units), [&](u8* out) { Utf16Conversions::convert_to_utf8(units, out); });
}

ErrorOr<String> String::vformatted(StringView fmtstr, TypeErasedFormatParams& params)
{
    StringBuilder builder;
    TRY(vformat(builder, fmtstr, params));
    return builder.to_string();
}

bool String::is_code_point_boundary(size_t offset) const
{
    auto const text = bytes();
    // The end is tested first because there is no byte there to read. In C3 A9, offsets 0 and 2
    // are boundaries, while 1 falls on the continuation byte A9.
    return offset == text.size() || (text[offset] & 0xc0) != 0x80;
}

ErrorOr<String> String::substring_sharing_storage(size_t start, size_t byte_count) const
{
    VERIFY(!Checked<size_t>::addition_would_overflow(start, byte_count));
    VERIFY(start + byte_count <= this->byte_count());
    VERIFY(is_code_point_boundary(start) && is_code_point_boundary(start + byte_count));
    // Short results are copied, as short text lives in the String itself; only longer ones share
    // this string's storage.
    if (byte_count <= MAX_SHORT_STRING_BYTE_COUNT)
        return from_utf8_without_validation(bytes().slice(start, byte_count));
    return String{TRY(Detail::StringData::create_substring(data(), start, byte_count))};
}

bool String::contains(u32 code_point, CaseSensitivity sensitivity) const
{
    VERIFY(is_unicode(code_point));
    u8 encoded[4];
    // A search for the encoded bytes can't match in the middle of another character, since a UTF-8
    // lead byte never looks like a continuation byte.
    size_t const length = encode_utf8(code_point, encoded);
    return StringUtils::contains(view(), StringView{encoded, length}, sensitivity);
}

}
