/*
 * Wraps compiler attributes and common class declarations in macros.
 */
#pragma once

#define ALWAYS_INLINE __attribute__((always_inline)) inline
#define NEVER_INLINE __attribute__((noinline))
#define NO_RETURN [[noreturn]]

#define AK_STRINGIFY_IMPL(x) #x
/* The extra step expands a macro argument before it is quoted. */
#define AK_STRINGIFY(x) AK_STRINGIFY_IMPL(x)

#define AK_MAKE_NONCOPYABLE(ClassName)         \
    ClassName(ClassName const&) = delete;      \
    ClassName& operator=(ClassName const&) = delete

#define AK_MAKE_NONMOVABLE(ClassName)     \
    ClassName(ClassName&&) = delete;      \
    ClassName& operator=(ClassName&&) = delete
