#pragma once

#include <AK/Mutex.h>
#include <AK/Types.h>
#include <AK/Vector.h>

namespace Gfx {

// Values that any thread leaves for the owner of the font cascade lists, in
// the order they were pushed.
class ProcessStateQueue {
    AK_MAKE_NONCOPYABLE(ProcessStateQueue);
    AK_MAKE_NONMOVABLE(ProcessStateQueue);

public:
    struct Entry {
        u64 value{0};
        u8 flag{0};
    };

    ProcessStateQueue() = default;

    static ProcessStateQueue& the();

    void push(u64 value, u8 flag);
    // Leaves the queue empty, without storage.
    Vector<Entry> take_all();

private:
    Mutex m_mutex;
    Vector<Entry> m_entries;
};

}
