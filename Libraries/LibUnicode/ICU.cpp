/*
 * Changes the case of UTF-8 text with ICU's CaseMap. Both public functions hand their ICU mapping
 * to map_case, which gathers the mapped bytes in a StringBuilder and turns an ICU failure into an
 * Error.
 */
#include <AK/ByteString.h>
#include <AK/StringBuilder.h>
#include <LibUnicode/ICU.h>
#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/stringpiece.h>

namespace Unicode {

namespace {

    using CaseMapping = void (*)(char const* locale, uint32_t options, icu::StringPiece, icu::ByteSink&, icu::Edits*, UErrorCode&);

    ErrorOr<String> map_case(CaseMapping mapping, StringView text, Optional<StringView> locale)
    {
        // Most texts are short and fit the builder's inline capacity.
        constexpr size_t reserve_above = 256;
        StringBuilder builder;
        // Case mapping can change the byte length, so the reservation leaves a little room beyond
        // the source length.
        if (text.length() > reserve_above)
            builder.ensure_capacity(text.length() + 16);

        // ICU reads a null-terminated locale name, which a StringView need not be. This copy must
        // live until the mapping returns.
        Optional<ByteString> locale_name;
        if (locale.has_value())
            locale_name = ByteString{*locale};

        icu::StringByteSink<StringBuilder> sink{&builder};
        UErrorCode status = U_ZERO_ERROR;
        mapping(locale_name.has_value() ? locale_name->characters() : nullptr, 0,
            icu::StringPiece{text.characters_without_null_termination(), static_cast<int32_t>(text.length())}, sink, nullptr, status);
        if (U_FAILURE(status))
            return Error::from_string_literal("Unable to convert string case"sv);
        return builder.to_string();
    }

}

ErrorOr<String> to_uppercase(StringView text, Optional<StringView> locale)
{
    return map_case(icu::CaseMap::utf8ToUpper, text, locale);
}

ErrorOr<String> to_lowercase(StringView text, Optional<StringView> locale)
{
    return map_case(icu::CaseMap::utf8ToLower, text, locale);
}

}
