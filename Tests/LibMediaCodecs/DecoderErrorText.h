/*
 * Copies a decoder error's message into a standard string by its length, without relying on a
 * terminator.
 */
#pragma once

#include <LibMediaCodecs/DecoderError.h>
#include <string>

inline std::string text_of(Media::DecoderError const& error)
{
    auto const message = error.message();
    return {message.characters_without_null_termination(), message.length()};
}
