/*
 * Keeps a notifier's registration with the event loop in step with its enabled flag, so that
 * register and unregister calls strictly alternate, and turns activation events into a call of the
 * callback.
 */
#include <LibCore/Event.h>
#include <LibCore/EventLoop.h>
#include <LibCore/Notifier.h>

namespace Core {

Notifier::Notifier(int fd, Type type)
    : m_fd(fd)
    , m_type(type)
{
    if (m_fd < 0)
        return;
    m_enabled = true;
    EventLoop::register_notifier(*this);
}

Notifier::~Notifier()
{
    // A disabled notifier is already unregistered and must not be unregistered twice.
    if (m_fd < 0 || !m_enabled)
        return;
    m_enabled = false;
    EventLoop::unregister_notifier(*this);
}

void Notifier::set_enabled(bool enabled)
{
    if (m_fd < 0 || enabled == m_enabled)
        return;
    m_enabled = enabled;
    if (enabled)
        EventLoop::register_notifier(*this);
    else
        EventLoop::unregister_notifier(*this);
}

void Notifier::event(Event& event)
{
    if (event.type() != Event::Type::NotifierActivation) {
        EventReceiver::event(event);
        return;
    }
    if (on_activation)
        on_activation();
}

}
