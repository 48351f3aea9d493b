/*
 * Stores one value of a closed set of types in a raw byte buffer, with a one-byte index that says
 * which type lives there. Reading, copying, moving, comparing and destroying all depend on that
 * index: visit_indexed() walks the type list until the position matches, then hands the payload to
 * a callable under its real type. The buffer holds a constructed object between public calls, so
 * code that destroys the payload must build a new one and update the index before returning. There
 * is no empty state, and a moved-from variant still holds a moved-from value of its old type.
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/StdLibExtras.h>
#include <AK/Types.h>
#include <algorithm>
#include <new>
#include <tuple>

namespace AK {

namespace Detail {

// The fold stops counting at the first match, because found short-circuits the remaining steps.
// For T = int in the list char, int, long, char raises index to 1, int sets found and long is
// skipped, giving 1. A type not in the list gives 0xff.
template<typename T, typename... Ts>
constexpr u8 index_of()
{
    u8 index = 0;
    bool found = false;
    ((found || (std::is_same_v<T, Ts> ? (found = true) : (++index, false))), ...);
    return found ? index : 0xff;
}

template<typename... Fs>
struct Overloaded : Fs... {
    using Fs::operator()...;
};
template<typename... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}

// A tagged union of distinct types. The one-byte alternative index follows the
// payload.
template<typename... Ts>
class Variant {
    // Keeps 0xff out of the range of real indices, since index_of uses it for "not in the list".
    static_assert(sizeof...(Ts) > 0 && sizeof...(Ts) < 0xff);

public:
    template<typename T>
    static constexpr u8 index_of = Detail::index_of<T, Ts...>();

    template<typename T>
    static constexpr bool can_contain = index_of<T> != 0xff;

    // Takes exact alternatives only, after stripping references and const: a Variant<long> does
    // not accept an int. The constraint also leaves copies and moves of the variant itself to the
    // constructors below.
    template<typename T>
    requires(can_contain<std::remove_cvref_t<T>>)
    Variant(T&& value)
    {
        new (m_data) std::remove_cvref_t<T>(forward<T>(value));
        m_index = index_of<std::remove_cvref_t<T>>;
    }

    Variant(Variant const& other)
        requires((std::is_copy_constructible_v<Ts> && ...))
    {
        other.visit_indexed([&]<typename T>(T const& value) { new (m_data) T(value); });
        m_index = other.m_index;
    }

    Variant(Variant&& other)
    {
        // The source keeps its index, because its moved-from payload is still an object that its
        // destructor has to destroy.
        other.visit_indexed([&]<typename T>(T& value) { new (m_data) T(move(value)); });
        m_index = other.m_index;
    }

    ~Variant() { destroy(); }

    Variant& operator=(Variant const& other)
        requires((std::is_copy_constructible_v<Ts> && ...))
    {
        if (this != &other) {
            // The copy is complete before the old payload is destroyed, so a copy constructor that
            // throws leaves this variant as it was.
            Variant copy { other };
            *this = move(copy);
        }
        return *this;
    }

    Variant& operator=(Variant&& other)
    {
        if (this != &other) {
            destroy();
            other.visit_indexed([&]<typename T>(T& value) { new (m_data) T(move(value)); });
            m_index = other.m_index;
        }
        return *this;
    }

    template<typename T>
    requires(can_contain<std::remove_cvref_t<T>>)
    Variant& operator=(T&& value)
    {
        set(forward<T>(value));
        return *this;
    }

    template<typename T>
    requires(can_contain<std::remove_cvref_t<T>>)
    void set(T&& value)
    {
        using U = std::remove_cvref_t<T>;
        // Built before destroy() because the argument may refer to the payload being replaced.
        U new_value { forward<T>(value) };
        destroy();
        new (m_data) U(move(new_value));
        m_index = index_of<U>;
    }

    // A type outside the list has index 0xff, which m_index does not take, so the answer is false;
    // get() then fails its VERIFY and get_pointer() returns null.
    template<typename T>
    bool has() const
    {
        return m_index == index_of<T>;
    }

    template<typename T>
    T& get()
    {
        VERIFY(has<T>());
        return *std::launder(reinterpret_cast<T*>(m_data));
    }

    template<typename T>
    T const& get() const
    {
        VERIFY(has<T>());
        return *std::launder(reinterpret_cast<T const*>(m_data));
    }

    template<typename T>
    T* get_pointer()
    {
        return has<T>() ? std::launder(reinterpret_cast<T*>(m_data)) : nullptr;
    }

    template<typename T>
    T const* get_pointer() const
    {
        return has<T>() ? std::launder(reinterpret_cast<T const*>(m_data)) : nullptr;
    }

    u8 index() const { return m_index; }

    // The callables are merged into one overload set, and overload resolution picks one for the
    // active type. They must cover each alternative and return the same type, since
    // visit_indexed() deduces a single return type from its branches.
    template<typename... Fs>
    decltype(auto) visit(Fs&&... functions)
    {
        Detail::Overloaded visitor { forward<Fs>(functions)... };
        return visit_indexed(visitor);
    }

    template<typename... Fs>
    decltype(auto) visit(Fs&&... functions) const
    {
        Detail::Overloaded visitor { forward<Fs>(functions)... };
        return visit_indexed(visitor);
    }

    bool operator==(Variant const& other) const
    {
        if (m_index != other.m_index)
            return false;
        // The indices are equal at this point, so the get() on the other side passes its check.
        return visit_indexed([&]<typename T>(T const& value) { return value == other.template get<T>(); });
    }

private:
    template<typename F, size_t I = 0>
    decltype(auto) visit_indexed(F&& function)
    {
        using T = std::tuple_element_t<I, std::tuple<Ts...>>;
        // The last alternative is taken without a test, as the index can have no other value left.
        // With three types and m_index 2, positions 0 and 1 are compared and rejected, then the
        // third is used.
        if constexpr (I + 1 == sizeof...(Ts)) {
            return function(*std::launder(reinterpret_cast<T*>(m_data)));
        } else {
            if (m_index == I)
                return function(*std::launder(reinterpret_cast<T*>(m_data)));
            return visit_indexed<F, I + 1>(forward<F>(function));
        }
    }

    template<typename F, size_t I = 0>
    decltype(auto) visit_indexed(F&& function) const
    {
        using T = std::tuple_element_t<I, std::tuple<Ts...>>;
        if constexpr (I + 1 == sizeof...(Ts)) {
            return function(*std::launder(reinterpret_cast<T const*>(m_data)));
        } else {
            if (m_index == I)
                return function(*std::launder(reinterpret_cast<T const*>(m_data)));
            return visit_indexed<F, I + 1>(forward<F>(function));
        }
    }

    // Leaves m_index unchanged, so calling it twice without a new payload in between would destroy
    // the same object twice.
    void destroy()
    {
        visit_indexed([]<typename T>(T& value) { value.~T(); });
    }

    // Sized and aligned for the most demanding alternative. With u8 and u64 the buffer takes 8
    // bytes, the index sits at offset 8 and padding brings the variant to 16.
    static constexpr size_t data_size = std::max({ sizeof(Ts)... });
    static constexpr size_t data_alignment = std::max({ alignof(Ts)... });

    alignas(data_alignment) unsigned char m_data[data_size];
    u8 m_index { 0 };
};

}

using AK::Variant;
