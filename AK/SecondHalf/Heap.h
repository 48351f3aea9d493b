#pragma once

// Control of the first half's heaps for the calling thread.

namespace ak {

void collect_heaps();

// While it lives, the thread allocates from its scratch heap.
class [[nodiscard]] ScratchHeapGuard {
public:
    ScratchHeapGuard();
    ~ScratchHeapGuard();
    ScratchHeapGuard(ScratchHeapGuard const&) = delete;
    ScratchHeapGuard& operator=(ScratchHeapGuard const&) = delete;

private:
    void* m_previous_heap;
};

inline ScratchHeapGuard use_scratch_heap() { return {}; }

}
