/*
 * Answers for a raw pointer and length whether the bytes are strict UTF-8, or UTF-8 that may also
 * hold surrogates.
 */
#include <AK/FFIHelpers.h>
#include <AK/Utf8Validator.h>
#include <LibIPC/FFI/Utf8.h>

bool ipc_is_valid_utf8(uint8_t const* data, size_t length)
{
    return AK::validate_utf8_with_errors(AK::FFI::bytes_from_ffi(data, length)).error == Utf8Error::None;
}

bool ipc_is_generalized_utf8(uint8_t const* data, size_t length)
{
    return AK::is_valid_utf8_allowing_surrogates(AK::FFI::bytes_from_ffi(data, length));
}
