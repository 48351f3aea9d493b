/*
 * Lets a function return a value or an error in one object, built implicitly from either. Callers
 * test is_error() first, then take the matching side; the void form stores Empty as its value.
 */
#pragma once

#include <AK/Error.h>
#include <AK/Variant.h>

namespace AK {

// Either a value (alternative 0) or an error (alternative 1).
template<typename T, typename E = Error>
class [[nodiscard]] ErrorOr : public Variant<T, E> {
    using Base = Variant<T, E>;

public:
    using ValueType = T;
    using ErrorType = E;

    // Excluding ErrorOr and E keeps copies and errors out of this constructor even when T could be
    // built from them.
    template<typename U>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, ErrorOr> && !std::is_same_v<std::remove_cvref_t<U>, E>)
    ErrorOr(U&& value)
        : Base(T(forward<U>(value)))
    {
    }

    ErrorOr(E error)
        : Base(move(error))
    {
    }

    bool is_error() const { return Base::template has<E>(); }

    T& value() { return Base::template get<T>(); }
    T const& value() const { return Base::template get<T>(); }
    T release_value() { return move(Base::template get<T>()); }

    E const& error() const { return Base::template get<E>(); }
    E release_error() { return move(Base::template get<E>()); }
};

template<typename E>
class [[nodiscard]] ErrorOr<void, E> : public ErrorOr<Empty, E> {
public:
    using ErrorOr<Empty, E>::ErrorOr;
    // Default construction means success, which is what return {} gives.
    ErrorOr() : ErrorOr<Empty, E>(Empty {}) { }

    void release_value() { (void)ErrorOr<Empty, E>::release_value(); }
};

}

using AK::ErrorOr;
