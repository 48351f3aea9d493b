/*
 * Stores one callable behind a virtual wrapper and forwards calls to it. A constructor or
 * assignment builds the wrapper in the byte buffer, or on the heap with only its address in the
 * buffer, and a kind field records which of the two the buffer holds. Calls, moves and clearing
 * reach the wrapper through that field. Each call raises a nesting count and a scope object lowers
 * it again, so a clear made during a call is only noted and then carried out when the count
 * returns to zero.
 */
#pragma once

#include <AK/Assertions.h>
#include <AK/Atomic.h>
#include <AK/Platform.h>
#include <AK/StdLibExtras.h>
#include <AK/Types.h>
#include <AK/kmalloc.h>
#include <new>
#include <type_traits>

namespace AK {

template<typename>
class Function;

// A type-erased callable. A callable whose wrapper (dispatch pointer and
// captured state) fits in 32 bytes lives inside the function; a larger one
// goes to the heap. A function may be cleared from inside its own call: the
// callable then lives on until the outermost running call returns.
template<typename Out, typename... In>
class Function<Out(In...)> {
    AK_MAKE_NONCOPYABLE(Function);

    // The callable is tested as an lvalue because the wrapper calls its stored member. Function
    // itself is excluded so that moving a function picks the move operations instead of wrapping
    // one function inside another.
    template<typename CallableType>
    static constexpr bool is_acceptable_callable = std::is_invocable_r_v<Out, CallableType&, In...> && !std::is_same_v<std::remove_cvref_t<CallableType>, Function>;

public:
    using ReturnType = Out;

    Function() = default;
    Function(std::nullptr_t) { }

    template<typename CallableType>
    requires(is_acceptable_callable<CallableType>)
        Function(CallableType&& callable)
    {
        init_with_callable(forward<CallableType>(callable));
    }

    Function(Function&& other) { move_from(other); }

    ~Function() { clear(false); }

    Function& operator=(Function&& other)
    {
        if (this != &other) {
            clear();
            move_from(other);
        }
        return *this;
    }

    template<typename CallableType>
    requires(is_acceptable_callable<CallableType>)
        Function&
        operator=(CallableType&& callable)
    {
        clear();
        // During a running call clear() only sets a flag and the old wrapper stays in the buffer,
        // so this check stops the new callable from being built over it.
        VERIFY(m_call_nesting_level == 0);
        init_with_callable(forward<CallableType>(callable));
        return *this;
    }

    Function& operator=(std::nullptr_t)
    {
        clear();
        return *this;
    }

    Out operator()(In... in) const
    {
        auto* wrapper = callable_wrapper();
        VERIFY(wrapper);
        m_call_nesting_level.fetch_add(1, memory_order_acq_rel);
        // Its destructor lowers the count after the return value has been made, so the callable's
        // state is still alive while the result is built.
        CallScope scope{*this};
        return wrapper->call(forward<In>(in)...);
    }

    // A function cleared during its call already counts as empty.
    explicit operator bool() const { return !m_deferred_clear && callable_wrapper(); }

private:
    // The limit covers the whole wrapper. With 8-byte pointers, a lambda capturing three pointers
    // takes 8 + 24 = 32 bytes and stays inline; a fourth makes 40 and sends it to the heap.
    static constexpr size_t inline_capacity = 32;

    enum class FunctionKind : u32 {
        NullPointer = 0,
        Inline = 1,
        Outline = 2,
    };

    class CallableWrapperBase {
    public:
        virtual ~CallableWrapperBase() = default;
        virtual void destroy() = 0;
        virtual Out call(In...) = 0;
        virtual void init_and_swap(u8* destination, size_t size) = 0;
    };

    template<typename CallableType>
    class CallableWrapper final : public CallableWrapperBase {
        AK_MAKE_NONCOPYABLE(CallableWrapper);
        AK_MAKE_NONMOVABLE(CallableWrapper);

    public:
        template<typename U>
        explicit CallableWrapper(U&& callable)
            : m_callable(forward<U>(callable))
        {
        }

        // Only for heap wrappers: it undoes the placement new and the kmalloc separately. An
        // inline wrapper gets just its destructor, since its memory belongs to the function.
        void destroy() final
        {
            this->~CallableWrapper();
            kfree(this);
        }

        Out call(In... in) final { return m_callable(forward<In>(in)...); }

        // Despite the name nothing is swapped: the callable is moved into a new wrapper at
        // destination, and the old wrapper stays constructed until the caller destroys it.
        void init_and_swap(u8* destination, size_t size) final
        {
            VERIFY(size >= sizeof(CallableWrapper));
            new (destination) CallableWrapper{move(m_callable)};
        }

    private:
        CallableType m_callable;
    };

    struct CallScope {
        ~CallScope() { function.end_call(); }
        Function const& function;
    };

    template<typename CallableType>
    void init_with_callable(CallableType&& callable)
    {
        using Callable = std::decay_t<CallableType>;
        using WrapperType = CallableWrapper<Callable>;
        // A null function pointer leaves the kind at NullPointer, so the function tests as empty
        // instead of failing when called.
        if constexpr (std::is_pointer_v<Callable>) {
            if (!callable)
                return;
        }
        // The buffer is aligned only for a pointer, so a callable with stricter alignment goes to
        // the heap however small it is.
        if constexpr (sizeof(WrapperType) <= inline_capacity && alignof(WrapperType) <= alignof(void*)) {
            new (m_storage) WrapperType(forward<CallableType>(callable));
            m_kind = FunctionKind::Inline;
        } else {
            void* ptr = kmalloc(sizeof(WrapperType));
            VERIFY(ptr);
            set_outline_wrapper(new (ptr) WrapperType(forward<CallableType>(callable)));
            m_kind = FunctionKind::Outline;
        }
    }

    void move_from(Function& other)
    {
        // The target must already be empty, because its buffer and kind are overwritten without
        // any destruction. Neither side may be in a call, as an inline callable changes address
        // here.
        VERIFY(m_call_nesting_level == 0 && other.m_call_nesting_level == 0);
        auto* other_wrapper = other.callable_wrapper();
        if (other.m_kind == FunctionKind::Inline) {
            other_wrapper->init_and_swap(m_storage, inline_capacity);
            // The moved-from wrapper has to be destroyed now; once the kind below says
            // NullPointer, no later clear would reach it.
            other_wrapper->~CallableWrapperBase();
        } else if (other.m_kind == FunctionKind::Outline) {
            set_outline_wrapper(other_wrapper);
        }
        m_kind = exchange(other.m_kind, FunctionKind::NullPointer);
    }

    void clear(bool may_defer = true)
    {
        bool called_from_inside_function = m_call_nesting_level > 0;
        // Destroying a function from inside its call would pull the running
        // callable's state away under it.
        VERIFY(may_defer || !called_from_inside_function);
        if (called_from_inside_function) {
            m_deferred_clear = true;
            return;
        }
        m_deferred_clear = false;
        auto* wrapper = callable_wrapper();
        if (m_kind == FunctionKind::Inline) {
            wrapper->~CallableWrapperBase();
        } else if (m_kind == FunctionKind::Outline) {
            VERIFY(wrapper);
            wrapper->destroy();
        } else if (m_kind != FunctionKind::NullPointer) {
            VERIFY_NOT_REACHED();
        }
        m_kind = FunctionKind::NullPointer;
    }

    void end_call() const
    {
        // fetch_sub returns the count before the subtraction. With two nested calls the inner one
        // gets 2 - 1 = 1 and leaves the callable alone, and the outer one gets 1 - 1 = 0 and runs
        // the deferred clear.
        auto nesting_level = m_call_nesting_level.fetch_sub(1, memory_order_acq_rel) - 1;
        // Only a non-const path sets the flag, so this function is not const.
        if (nesting_level == 0 && m_deferred_clear)
            const_cast<Function*>(this)->clear(false);
    }

    CallableWrapperBase* callable_wrapper() const
    {
        if (m_kind == FunctionKind::Inline)
            return std::launder(reinterpret_cast<CallableWrapperBase*>(const_cast<u8*>(m_storage)));
        if (m_kind == FunctionKind::Outline)
            return *std::launder(reinterpret_cast<CallableWrapperBase* const*>(m_storage));
        return nullptr;
    }

    void set_outline_wrapper(CallableWrapperBase* wrapper) { new (m_storage) CallableWrapperBase*(wrapper); }

    // Decides how m_storage is read: as the wrapper itself, as a pointer to it, or not at all. It
    // must change together with the buffer.
    FunctionKind m_kind{FunctionKind::NullPointer};
    bool m_deferred_clear{false};
    mutable Atomic<u16> m_call_nesting_level{0};
    alignas(void*) u8 m_storage[inline_capacity];
};

}

using AK::Function;
