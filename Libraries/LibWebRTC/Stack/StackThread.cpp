#include <LibWebRTC/Stack/Initialize.h>
#include <LibWebRTC/Stack/StackThread.h>
#include <glib.h>
#include <pthread.h>
#include <thread>

namespace webrtc::stack {

namespace {

    thread_local bool t_on_stack_thread = false;

    gboolean run_task(gpointer data)
    {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
    }

    void delete_task(gpointer data)
    {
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
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_task, new std::function<void()>(std::move(task)), delete_task);
    g_source_attach(source, m_context);
    g_source_unref(source);
}

bool StackThread::is_current() const
{
    return t_on_stack_thread;
}

}
