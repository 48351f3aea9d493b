#pragma once

// Immutable values shared between threads: one allocation holding an atomic
// count and the value. Shaped text is handed out this way so that the cache
// and every caller read the same block instead of copies.

#include <AK/SecondHalf/Allocator.h>
#include <AK/SecondHalf/Panic.h>
#include <atomic>
#include <cstdint>
#include <limits>
#include <new>
#include <utility>

namespace gfx::text_layout {

class ReferenceCount {
public:
    void add()
    {
        if (m_count.fetch_add(1, std::memory_order_relaxed) == std::numeric_limits<std::uint64_t>::max())
            ak::panic("a shared block's reference count overflows");
    }

    // True for the last reference, whose holder frees the block.
    bool release() { return m_count.fetch_sub(1, std::memory_order_acq_rel) == 1; }

private:
    std::atomic<std::uint64_t> m_count{1};
};

template<typename T>
class Shared {
public:
    // Null; only the default state of a slot that holds nothing yet.
    Shared() = default;

    template<typename... Args>
    static Shared make(Args&&... args)
    {
        void* memory = ak_ffi_alloc(sizeof(Block), alignof(Block));
        if (!memory)
            ak::panic_allocation_failed(sizeof(Block));
        return Shared(new (memory) Block(std::forward<Args>(args)...));
    }

    Shared(Shared const& other)
        : m_block(other.m_block)
    {
        if (m_block)
            m_block->references.add();
    }
    Shared(Shared&& other) noexcept
        : m_block(std::exchange(other.m_block, nullptr))
    {
    }
    Shared& operator=(Shared const& other)
    {
        Shared copy(other);
        std::swap(m_block, copy.m_block);
        return *this;
    }
    Shared& operator=(Shared&& other) noexcept
    {
        Shared taken(std::move(other));
        std::swap(m_block, taken.m_block);
        return *this;
    }
    ~Shared()
    {
        if (m_block && m_block->references.release()) {
            m_block->~Block();
            ak_ffi_dealloc(m_block, alignof(Block));
        }
    }

    explicit operator bool() const { return m_block != nullptr; }
    T const& operator*() const { return m_block->value; }
    T const* operator->() const { return &m_block->value; }

    bool is_same_block(Shared const& other) const { return m_block == other.m_block; }

private:
    struct Block {
        template<typename... Args>
        explicit Block(Args&&... args)
            : value(std::forward<Args>(args)...)
        {
        }

        ReferenceCount references;
        T value;
    };

    explicit Shared(Block* block)
        : m_block(block)
    {
    }

    Block* m_block{nullptr};
};

}
