#pragma once

// Deeply nested patterns and a thread whose small stack runs out far sooner
// than the main thread's: where the stack guards must step in.

#include <functional>
#include <gtest/gtest.h>
#include <pthread.h>
#include <string>
#include <string_view>

namespace regex_test {

inline std::string nested(std::string_view open, std::string_view inner, std::string_view close, std::size_t depth)
{
    std::string pattern;
    pattern.reserve(depth * (open.size() + close.size()) + inner.size());
    for (std::size_t i = 0; i < depth; ++i)
        pattern += open;
    pattern += inner;
    for (std::size_t i = 0; i < depth; ++i)
        pattern += close;
    return pattern;
}

// Runs the work on a thread with a stack of the given size and waits for
// it.
inline void run_on_stack(std::size_t stack_size, std::function<void()> work)
{
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, stack_size);
    pthread_t thread;
    auto const started = pthread_create(
        &thread, &attributes,
        [](void* context) -> void* {
            (*static_cast<std::function<void()>*>(context))();
            return nullptr;
        },
        &work);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(started, 0);
    pthread_join(thread, nullptr);
}

inline void run_on_small_stack(std::function<void()> work) { run_on_stack(256 * 1024, std::move(work)); }

}
