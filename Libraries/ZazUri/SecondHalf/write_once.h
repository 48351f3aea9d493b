#pragma once

// A cell that any thread may fill once and every thread may read without a
// lock: the first writer wins, and a reader sees either nothing or the whole
// value.

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>

namespace gfx {

template<typename T>
class WriteOnce {
public:
    WriteOnce() = default;
    WriteOnce(WriteOnce const&) = delete;
    WriteOnce& operator=(WriteOnce const&) = delete;
    ~WriteOnce()
    {
        if (m_state.load(std::memory_order_acquire) == written)
            std::destroy_at(value_pointer());
    }

    // False when the cell was already taken; the value is then dropped here.
    bool try_write(T value)
    {
        std::uint8_t expected = empty;
        if (!m_state.compare_exchange_strong(expected, writing, std::memory_order_acquire, std::memory_order_relaxed))
            return false;
        std::construct_at(value_pointer(), std::move(value));
        m_state.store(written, std::memory_order_release);
        return true;
    }

    // Null while empty, and while another thread is still writing.
    T const* get() const
    {
        if (m_state.load(std::memory_order_acquire) != written)
            return nullptr;
        return value_pointer();
    }

    bool is_written() const { return get() != nullptr; }

private:
    static constexpr std::uint8_t empty = 0;
    static constexpr std::uint8_t writing = 1;
    static constexpr std::uint8_t written = 2;

    T* value_pointer() { return std::launder(reinterpret_cast<T*>(m_storage)); }
    T const* value_pointer() const { return std::launder(reinterpret_cast<T const*>(m_storage)); }

    std::atomic<std::uint8_t> m_state{empty};
    alignas(T) unsigned char m_storage[sizeof(T)];
};

}
