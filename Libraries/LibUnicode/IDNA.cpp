#include <AK/Assertions.h>
#include <AK/OwnPtr.h>
#include <AK/StringBuilder.h>
#include <LibUnicode/FFI/IDNA.h>
#include <LibUnicode/IDNA.h>
#include <unicode/idna.h>
#include <unicode/unistr.h>

namespace Unicode {

namespace {

    constexpr size_t MAX_CODE_UNITS = 0x7FFFFFFF;

    // The errors each option may excuse.
    constexpr u32 HYPHEN_ERRORS = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    constexpr u32 LENGTH_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
    static_assert(HYPHEN_ERRORS == 0x38 && LENGTH_ERRORS == 0x7 && UIDNA_ERROR_PUNYCODE == 0x100);

    u32 icu_options(DomainToAsciiOptions const& options)
    {
        u32 word = 0;
        if (options.check_bidi)
            word |= UIDNA_CHECK_BIDI;
        if (options.check_joiners)
            word |= UIDNA_CHECK_CONTEXTJ;
        if (options.use_std3_ascii_rules)
            word |= UIDNA_USE_STD3_RULES;
        if (!options.transitional_processing)
            word |= UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
        return word;
    }

    u32 remaining_errors(u32 errors, DomainToAsciiOptions const& options)
    {
        if (!options.check_hyphens)
            errors &= ~HYPHEN_ERRORS;
        if (!options.verify_dns_length)
            errors &= ~LENGTH_ERRORS;
        if (options.ignore_invalid_punycode)
            errors &= ~UIDNA_ERROR_PUNYCODE;
        return errors;
    }

}

ErrorOr<String> domain_to_ascii(Span<u16 const> code_units, DomainToAsciiOptions const& options)
{
    if (code_units.size() > MAX_CODE_UNITS)
        return Error::from_string_literal("Domain name is too long"sv);

    UErrorCode status = U_ZERO_ERROR;
    auto const idna = adopt_own_if_nonnull(icu::IDNA::createUTS46Instance(icu_options(options), status));
    if (U_FAILURE(status) || !idna)
        return Error::from_string_literal("Unable to create an IDNA instance"sv);

    icu::UnicodeString const input{false, reinterpret_cast<char16_t const*>(code_units.data()), static_cast<int32_t>(code_units.size())};
    icu::UnicodeString output;
    icu::IDNAInfo info;
    idna->nameToASCII(input, output, info, status);
    if (U_FAILURE(status) || remaining_errors(info.getErrors(), options) != 0)
        return Error::from_string_literal("Unable to convert domain to ASCII"sv);

    // A label whose only error was excused can keep non-ASCII text (invalid
    // Punycode after "xn--"): that is no ASCII host.
    auto const* units = output.getBuffer();
    auto const length = static_cast<size_t>(output.length());
    StringBuilder builder{length};
    for (size_t i = 0; i < length; ++i) {
        if (units[i] > 0x7F)
            return Error::from_string_literal("Unable to convert domain to ASCII"sv);
        builder.append(static_cast<char>(units[i]));
    }
    return String::from_string_builder_without_validation(builder);
}

}

extern "C" void unicode_domain_to_ascii(uint16_t const* code_units, size_t length, uint8_t const* options, void* context, UnicodeDomainToAsciiResult result)
{
    VERIFY(code_units != nullptr);
    VERIFY(options != nullptr);
    Unicode::DomainToAsciiOptions const parsed{
        .check_hyphens = options[UNICODE_DOMAIN_TO_ASCII_CHECK_HYPHENS] != 0,
        .check_bidi = options[UNICODE_DOMAIN_TO_ASCII_CHECK_BIDI] != 0,
        .check_joiners = options[UNICODE_DOMAIN_TO_ASCII_CHECK_JOINERS] != 0,
        .use_std3_ascii_rules = options[UNICODE_DOMAIN_TO_ASCII_USE_STD3_ASCII_RULES] != 0,
        .transitional_processing = options[UNICODE_DOMAIN_TO_ASCII_TRANSITIONAL_PROCESSING] != 0,
        .verify_dns_length = options[UNICODE_DOMAIN_TO_ASCII_VERIFY_DNS_LENGTH] != 0,
        .ignore_invalid_punycode = options[UNICODE_DOMAIN_TO_ASCII_IGNORE_INVALID_PUNYCODE] != 0,
    };
    auto ascii = Unicode::domain_to_ascii({code_units, length}, parsed);
    if (ascii.is_error())
        return;
    // An empty result still comes with a valid pointer.
    static constexpr u8 empty = 0;
    auto const bytes = ascii.value().bytes();
    result(context, bytes.is_empty() ? &empty : bytes.data(), bytes.size());
}
