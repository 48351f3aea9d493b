/*
 * Looks up the calling thread's stack bounds through pthreads and keeps them in a thread-local, so
 * later calls on that thread skip the query.
 */
#include <AK/SecondHalf/ThreadStack.h>
#include <pthread.h>

namespace ak {

namespace {

    struct StackBounds {
        bool known{false};
        std::uintptr_t lowest_address{0};
        bool queried{false};
    };

    thread_local StackBounds t_stack_bounds;

    StackBounds query_stack_bounds()
    {
        // Marked as queried before anything can fail, so a failure is remembered too and not
        // retried.
        StackBounds bounds{.queried = true};
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0)
            return bounds;
        void* address = nullptr;
        size_t size = 0;
        if (pthread_attr_getstack(&attributes, &address, &size) == 0) {
            bounds.known = true;
            bounds.lowest_address = reinterpret_cast<std::uintptr_t>(address);
        }
        // Needed once pthread_getattr_np has succeeded, whether or not the stack could be read.
        pthread_attr_destroy(&attributes);
        return bounds;
    }

}

std::optional<std::uintptr_t> thread_stack_lowest_address()
{
    if (!t_stack_bounds.queried)
        t_stack_bounds = query_stack_bounds();
    if (!t_stack_bounds.known)
        return std::nullopt;
    return t_stack_bounds.lowest_address;
}

}
