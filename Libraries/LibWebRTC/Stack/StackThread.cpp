/*
 * Runs posted tasks on one detached thread that iterates a private GLib main context. Posting
 * wraps a task in a heap-allocated function attached to that context as a source; the loop runs it
 * once, and the source's destroy callback deletes it. The singleton, its context and its loop are
 * never torn down.
 */
#include <LibWebRTC/Stack/Initialize.h>
#include <LibWebRTC/Stack/StackThread.h>
#include <glib.h>
#include <pthread.h>
#include <thread>

#if defined(__SANITIZE_THREAD__)
#    define STACK_THREAD_UNDER_TSAN 1
#elif defined(__has_feature)
#    if __has_feature(thread_sanitizer)
#        define STACK_THREAD_UNDER_TSAN 1
#    endif
#endif
#ifdef STACK_THREAD_UNDER_TSAN
#    include <sanitizer/tsan_interface.h>
#endif

namespace webrtc::stack {

namespace {

    thread_local bool t_on_stack_thread = false;

    // glib hands a task to the stack thread under its own locks, which
    // ThreadSanitizer does not see: the hand-over is told to it directly.
    void hand_over(void* task)
    {
#ifdef STACK_THREAD_UNDER_TSAN
        __tsan_release(task);
#else
        (void)task;
#endif
    }

    void take_over(void* task)
    {
#ifdef STACK_THREAD_UNDER_TSAN
        __tsan_acquire(task);
#else
        (void)task;
#endif
    }

    gboolean run_task(gpointer data)
    {
        take_over(data);
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    }

    // Runs when the source is destroyed, so a task's captures are normally released on the stack
    // thread too.
    void delete_task(gpointer data)
    {
        take_over(data);
        delete static_cast<std::function<void()>*>(data);
    }

}

StackThread& StackThread::the()
{
    // Never destroyed: the thread may still run while the process exits.
    static StackThread* s_thread = new StackThread;
    return *s_thread;
}

StackThread::StackThread()
    : m_context(g_main_context_new())
{
    // Finishes before the thread starts, so every task finds the libraries set up.
    initialize_before_sandbox();
    std::thread thread{[context = m_context] {
        pthread_setname_np(pthread_self(), "WebRTC stack");
        t_on_stack_thread = true;
        g_main_context_push_thread_default(context);
        auto* loop = g_main_loop_new(context, FALSE);
        g_main_loop_run(loop);
    }};
    thread.detach();
}

void StackThread::post(std::function<void()> task)
{
    auto* source = g_idle_source_new();
    // Idle sources default to a lower priority; at this one, tasks compete equally with
    // default-priority timers and are dispatched in posting order.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    auto* handed_over = new std::function<void()>(std::move(task));
    hand_over(handed_over);
    g_source_set_callback(source, run_task, handed_over, delete_task);
    g_source_attach(source, m_context);
    // The context keeps its own reference.
    g_source_unref(source);
}

bool StackThread::is_current() const
{
    return t_on_stack_thread;
}

}
