#pragma once

// Flat entry points of the Unicode library's property and case data.
// Code points are 32-bit values. Names and values are UTF-8 text as pointer
// and length; a name pointer is never null, a null value pointer means that
// no value was given.

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#else
#    include <stdbool.h>
#endif

// The kinds of a resolved property; the id that goes with a kind is a row of
// its name table.
#define UNICODE_PROPERTY_KIND_SCRIPT 0u
#define UNICODE_PROPERTY_KIND_SCRIPT_EXTENSIONS 1u
#define UNICODE_PROPERTY_KIND_GENERAL_CATEGORY 2u
#define UNICODE_PROPERTY_KIND_BINARY_PROPERTY 3u

bool unicode_property_matches(uint32_t code_point, char const* name, size_t name_length, char const* value, size_t value_length);
// Sets both outs and answers true when the property is known; else leaves
// them untouched.
bool unicode_resolve_property(char const* name, size_t name_length, char const* value, size_t value_length, uint8_t* out_kind, uint32_t* out_id);
bool unicode_code_point_has_property(uint32_t code_point, uint8_t kind, uint32_t id);
bool unicode_is_string_property(char const* name, size_t name_length);
// Whether the text may stand in a pattern's property escape.
bool unicode_property_is_valid(char const* name, size_t name_length, char const* value, size_t value_length);
// The strings of a property of strings as words: their count, then each
// string's length and code points. Answers the number of words needed and
// writes them only when the buffer holds that many.
uint32_t unicode_get_property_strings(char const* name, size_t name_length, uint32_t* buffer, uint32_t capacity);

bool unicode_is_id_start(uint32_t code_point);
bool unicode_is_id_continue(uint32_t code_point);
bool unicode_code_point_has_emoji_presentation(uint32_t code_point);
bool unicode_code_point_is_default_ignorable(uint32_t code_point);

// Case closure: the code point with everything case-insensitively equivalent
// to it, in ascending order.
bool unicode_property_matches_case_insensitive(uint32_t code_point, char const* name, size_t name_length, char const* value, size_t value_length);
bool unicode_property_all_case_equivalents_match(uint32_t code_point, char const* name, size_t name_length, char const* value, size_t value_length);
// Writes at most capacity members and answers how many it wrote.
uint32_t unicode_get_case_closure(uint32_t code_point, uint32_t* buffer, uint32_t capacity);
// The first code point of the full uppercase or lowercase mapping; the code
// point itself when it maps to itself or is no scalar value.
uint32_t unicode_first_of_full_uppercase(uint32_t code_point);
uint32_t unicode_first_of_full_lowercase(uint32_t code_point);
// The form under which case-insensitive matching compares code points:
// simple case folding in unicode mode, else the single non-ASCII uppercase.
uint32_t unicode_canonicalize(uint32_t code_point, bool unicode_mode);
bool unicode_range_matches_case_insensitive(uint32_t code_point, uint32_t range_start, uint32_t range_end, bool unicode_mode);

#ifdef __cplusplus
}
#endif
