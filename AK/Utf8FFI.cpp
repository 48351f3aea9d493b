/*
 * Lets C callers check for strict UTF-8, which means encoded surrogates are refused.
 */
#include <AK/FFI/Utf8.h>
#include <AK/FFIHelpers.h>
#include <AK/Utf8Validator.h>

extern "C" bool ak_utf8_validate(char const* data, size_t length)
{
    return AK::validate_utf8_with_errors(AK::FFI::bytes_from_ffi(reinterpret_cast<u8 const*>(data), length)).error == Utf8Error::None;
}
