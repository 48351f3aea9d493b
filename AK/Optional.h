/*
 * Stores an optional value inside the object itself, with no heap allocation: a byte buffer holds
 * the value and a flag tells whether one lives there. Constructors and assignments build the value
 * in the buffer, clear() destroys it, and the accessors check the flag before they hand out a
 * reference. The flag and the buffer must change together, because the destructor relies on the
 * flag alone. The form for references keeps a pointer instead, with null meaning empty, and does
 * not own its target.
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/StdLibExtras.h>
#include <AK/Types.h>
#include <new>

namespace AK {

// The explicit constructor keeps a bare {} from silently turning into an OptionalNone.
struct OptionalNone {
    explicit constexpr OptionalNone() = default;
};

// A value or nothing.
template<typename T>
class Optional {
public:
    using ValueType = T;

    Optional() { }
    Optional(OptionalNone) { }

    // The constraints leave Optional and OptionalNone arguments to the other constructors. Without
    // them, a non-const Optional would match this template better than the copy constructor.
    template<typename U = T>
    requires(std::is_constructible_v<T, U&&> && !std::is_same_v<std::remove_cvref_t<U>, Optional> && !std::is_same_v<std::remove_cvref_t<U>, OptionalNone>)
        Optional(U&& value)
        : m_has_value(true)
    {
        new (&m_storage) T(forward<U>(value));
    }

    Optional(Optional const& other) requires(std::is_copy_constructible_v<T>)
        : m_has_value(other.m_has_value)
    {
        if (m_has_value)
            new (&m_storage) T(other.value_unchecked());
    }

    // The source keeps its flag, so it still holds a moved-from value until it is cleared,
    // assigned or destroyed.
    Optional(Optional&& other)
        : m_has_value(other.m_has_value)
    {
        if (m_has_value)
            new (&m_storage) T(move(other.value_unchecked()));
    }

    ~Optional() { clear(); }

    Optional& operator=(Optional const& other) requires(std::is_copy_constructible_v<T>)
    {
        // On self-assignment, clear() would destroy the very value about to be copied.
        if (this != &other) {
            clear();
            if (other.m_has_value) {
                new (&m_storage) T(other.value_unchecked());
                // Set only after construction, so that a throwing constructor leaves this empty
                // and the destructor does not destroy a value that was never built.
                m_has_value = true;
            }
        }
        return *this;
    }

    Optional& operator=(Optional&& other)
    {
        if (this != &other) {
            clear();
            if (other.m_has_value) {
                new (&m_storage) T(move(other.value_unchecked()));
                m_has_value = true;
            }
        }
        return *this;
    }

    void clear()
    {
        if (m_has_value) {
            value_unchecked().~T();
            m_has_value = false;
        }
    }

    template<typename... Args>
    T& emplace(Args&&... arguments)
    {
        clear();
        new (&m_storage) T(forward<Args>(arguments)...);
        m_has_value = true;
        return value_unchecked();
    }

    bool has_value() const { return m_has_value; }
    explicit operator bool() const { return m_has_value; }

    T& value() & { return checked_value(*this); }
    T const& value() const& { return checked_value(*this); }
    // On a temporary this returns by value, since a reference would dangle once the temporary is
    // gone.
    T value() &&
    {
        return release_value();
    }

    // Moves the value out and leaves this empty, unlike a plain move from the Optional.
    T release_value()
    {
        VERIFY(m_has_value);
        T released = move(value_unchecked());
        clear();
        return released;
    }

    template<typename U>
    T value_or(U&& fallback) const
    {
        if (m_has_value)
            return value_unchecked();
        return static_cast<T>(forward<U>(fallback));
    }

    T* operator->() { return &value(); }
    T const* operator->() const { return &value(); }
    T& operator*() { return value(); }
    T const& operator*() const { return value(); }

    bool operator==(Optional const& other) const
    {
        if (m_has_value != other.m_has_value)
            return false;
        return !m_has_value || value_unchecked() == other.value_unchecked();
    }

    // An empty Optional equals no plain value: an empty Optional<int> compared with 0 gives false.
    template<typename U>
    requires(!std::is_same_v<std::remove_cvref_t<U>, Optional> && !std::is_same_v<std::remove_cvref_t<U>, OptionalNone>) bool operator==(U const& other) const
    {
        return m_has_value && value_unchecked() == other;
    }

    bool operator==(OptionalNone) const { return !m_has_value; }

private:
    // Self is deduced as const or non-const, so one check serves both forms of value().
    template<typename Self>
    static auto& checked_value(Self& self)
    {
        VERIFY(self.m_has_value);
        return self.value_unchecked();
    }

    // Callers must have checked m_has_value. The launder is needed because the object was created
    // by placement new in a buffer of another type.
    T& value_unchecked() { return *std::launder(reinterpret_cast<T*>(&m_storage)); }
    T const& value_unchecked() const { return *std::launder(reinterpret_cast<T const*>(&m_storage)); }

    // Raw bytes, so T needs no default constructor and no T exists while this is empty.
    alignas(T) unsigned char m_storage[sizeof(T)];
    bool m_has_value{false};
};

// A reference or nothing; rebinding, never assigning through.
template<typename T>
class Optional<T&> {
public:
    using ValueType = T&;

    Optional() = default;
    Optional(OptionalNone) { }
    Optional(T& value)
        : m_pointer(&value)
    {
    }

    bool has_value() const { return m_pointer != nullptr; }
    explicit operator bool() const { return has_value(); }
    void clear() { m_pointer = nullptr; }

    T& value() const { return checked_value(*this); }

    T& release_value()
    {
        T& value = checked_value(*this);
        m_pointer = nullptr;
        return value;
    }

    // Returns a copy rather than a reference, so a temporary fallback is fine.
    template<typename U>
    std::remove_const_t<T> value_or(U&& fallback) const
    {
        if (has_value())
            return *m_pointer;
        return forward<U>(fallback);
    }

    T* operator->() const { return &value(); }
    T& operator*() const { return value(); }

    bool operator==(OptionalNone) const { return !has_value(); }

private:
    static T& checked_value(Optional const& self)
    {
        VERIFY(self.has_value());
        return *self.m_pointer;
    }

    T* m_pointer{nullptr};
};

}

using AK::Optional;
using AK::OptionalNone;
