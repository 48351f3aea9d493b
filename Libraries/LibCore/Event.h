#pragma once

#include <AK/Types.h>

namespace Core {

// What an event loop delivers to a receiver. Events live on the stack of the
// loop's processing step for the length of one delivery.
class Event {
public:
    enum class Type : u32 {
        Invalid = 0,
        Timer = 1,
        NotifierActivation = 2,
        // Only a queue entry kind: no event object of this type is built.
        DeferredInvoke = 3,
    };

    explicit Event(Type type)
        : m_type(type)
    {
    }
    virtual ~Event() = default;

    Type type() const { return m_type; }

private:
    Type m_type{Type::Invalid};
};

class TimerEvent final : public Event {
public:
    explicit TimerEvent(u64 timer_generation)
        : Event(Type::Timer)
        , m_timer_generation(timer_generation)
    {
    }

    // The receiver's timer generation when the firing timer was started.
    u64 timer_generation() const { return m_timer_generation; }

private:
    u64 m_timer_generation{0};
};

class NotifierActivationEvent final : public Event {
public:
    NotifierActivationEvent()
        : Event(Type::NotifierActivation)
    {
    }
};

}
