/*
 * Converts a UTF-16 domain name to ASCII with ICU's UTS #46 implementation, behind a C entry
 * point. Options turns the option bytes into ICU's flags before the conversion and filters the
 * errors ICU reports after it. The entry point passes a successful result to the callback and
 * drops a failure.
 */
#include <AK/Assertions.h>
#include <AK/Error.h>
#include <AK/OwnPtr.h>
#include <AK/Span.h>
#include <AK/String.h>
#include <AK/StringBuilder.h>
#include <LibUnicode/FFI/IDNA.h>
#include <unicode/idna.h>
#include <unicode/unistr.h>

namespace {

// ICU takes lengths as int32_t, so this is the largest count that the cast in domain_to_ascii can
// hold.
constexpr size_t MAX_CODE_UNITS = 0x7FFFFFFF;

// The errors each option may excuse.
constexpr u32 HYPHEN_ERRORS = UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
constexpr u32 LENGTH_ERRORS = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;
// The masks are 0x8 | 0x10 | 0x20 and 0x1 | 0x2 | 0x4; the build stops if ICU's values differ.
static_assert(HYPHEN_ERRORS == 0x38 && LENGTH_ERRORS == 0x7 && UIDNA_ERROR_PUNYCODE == 0x100);

// The caller's seven option bytes, each 0 for false.
class Options {
public:
    explicit Options(u8 const* bytes)
        : m_bytes(bytes)
    {
    }

    // Hyphen, length and Punycode options have no flag here; remaining_errors applies them to the
    // result instead.
    u32 icu_word() const
    {
        u32 word = 0;
        if (is_set(UNICODE_DOMAIN_TO_ASCII_CHECK_BIDI))
            word |= UIDNA_CHECK_BIDI;
        if (is_set(UNICODE_DOMAIN_TO_ASCII_CHECK_JOINERS))
            word |= UIDNA_CHECK_CONTEXTJ;
        if (is_set(UNICODE_DOMAIN_TO_ASCII_USE_STD3_ASCII_RULES))
            word |= UIDNA_USE_STD3_RULES;
        // This option is inverted: ICU's flags ask for nontransitional processing, so they are set
        // when the byte is 0.
        if (!is_set(UNICODE_DOMAIN_TO_ASCII_TRANSITIONAL_PROCESSING))
            word |= UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE;
        return word;
    }

    // Clears the excused bits; whatever is left fails the conversion. With errors 0x28 and hyphen
    // checks off, 0 remains and the name passes.
    u32 remaining_errors(u32 errors) const
    {
        if (!is_set(UNICODE_DOMAIN_TO_ASCII_CHECK_HYPHENS))
            errors &= ~HYPHEN_ERRORS;
        if (!is_set(UNICODE_DOMAIN_TO_ASCII_VERIFY_DNS_LENGTH))
            errors &= ~LENGTH_ERRORS;
        if (is_set(UNICODE_DOMAIN_TO_ASCII_IGNORE_INVALID_PUNYCODE))
            errors &= ~UIDNA_ERROR_PUNYCODE;
        return errors;
    }

private:
    bool is_set(size_t option) const { return m_bytes[option] != 0; }

    // Borrowed from the caller, so the bytes must outlive this object.
    u8 const* m_bytes;
};

ErrorOr<String> domain_to_ascii(Span<u16 const> code_units, Options const& options)
{
    if (code_units.size() > MAX_CODE_UNITS)
        return Error::from_string_literal("Domain name is too long"sv);

    UErrorCode status = U_ZERO_ERROR;
    auto const idna = adopt_own_if_nonnull(icu::IDNA::createUTS46Instance(options.icu_word(), status));
    if (U_FAILURE(status) || !idna)
        return Error::from_string_literal("Unable to create an IDNA instance"sv);

    // This constructor aliases the caller's units without copying them; false says that they need
    // not end in a null.
    icu::UnicodeString const input{false, reinterpret_cast<char16_t const*>(code_units.data()), static_cast<int32_t>(code_units.size())};
    icu::UnicodeString output;
    icu::IDNAInfo info;
    idna->nameToASCII(input, output, info, status);
    if (U_FAILURE(status) || options.remaining_errors(info.getErrors()) != 0)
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
    // The loop let through only units up to 0x7F, so the bytes are valid UTF-8 already.
    return String::from_string_builder_without_validation(builder);
}

}

extern "C" void unicode_domain_to_ascii(uint16_t const* code_units, size_t length, uint8_t const* options, void* context, UnicodeDomainToAsciiResult result)
{
    VERIFY(code_units != nullptr);
    VERIFY(options != nullptr);
    auto ascii = domain_to_ascii({code_units, length}, Options{options});
    if (ascii.is_error())
        return;
    // An empty result still comes with a valid pointer.
    static constexpr u8 empty = 0;
    // The bytes belong to the local result, so the callback must copy whatever it wants to keep
    // after it returns.
    auto const bytes = ascii.value().bytes();
    result(context, bytes.is_empty() ? &empty : bytes.data(), bytes.size());
}
