// Calls the memory entry points as the libraries' second half does: through
// their C declarations only.
#include <AK/FFI/Memory.h>
#include <ChildProcess.h>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>

static uintptr_t address_of(void const* pointer) { return reinterpret_cast<uintptr_t>(pointer); }

// Reads the pointer kept in the bytes directly before a block. This is meaningful only for
// over-aligned blocks, where the allocator stores the start of the underlying allocation there.
static void* stored_raw_pointer(void* block)
{
    void* raw;
    std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(raw));
    return raw;
}

TEST(MemoryFFI, BlocksHonourTheirAlignment)
{
    for (size_t alignment : {1, 2, 8, 16, 32, 64, 4096}) {
        // Sizes below the alignment are included on purpose. Filling the whole block shows that
        // all of the requested bytes are writable, and the release passes the same alignment as
        // the allocation.
        for (size_t size : {1, 3, 64, 1000}) {
            void* block = ak_ffi_alloc(size, alignment);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(address_of(block) % alignment, 0u) << size << " bytes at alignment " << alignment;
            std::memset(block, 0xa5, size);
            ak_ffi_dealloc(block, alignment);
        }
    }
}

TEST(MemoryFFI, OverAlignedBlocksKeepTheirAllocationJustBefore)
{
    void* block = ak_ffi_alloc(1, 64);
    ASSERT_NE(block, nullptr);
    uintptr_t const raw = address_of(stored_raw_pointer(block));
    // The gap must leave room for the stored pointer, and rounding up to 64 can add at most 63
    // bytes more. With 8-byte pointers it therefore lies between 8 and 71: a raw address 16 past a
    // multiple of 64 becomes 24 after the pointer and is rounded up to 64, a gap of 48.
    EXPECT_GE(address_of(block) - raw, sizeof(void*));
    EXPECT_LT(address_of(block) - raw, 64 + sizeof(void*));
    ak_ffi_dealloc(block, 64);
}

TEST(MemoryFFI, ImpossibleSizesGiveNull)
{
    // Adding room for the alignment would wrap around: SIZE_MAX - 16 + 32 comes out as 15, and a
    // tiny block would pass for a huge one.
    EXPECT_EQ(ak_ffi_alloc(SIZE_MAX - 16, 32), nullptr);
    EXPECT_EQ(ak_ffi_alloc_zeroed(SIZE_MAX - 16, 32), nullptr);
    // Nothing wraps here; the request is simply more than the allocator can supply.
    EXPECT_EQ(ak_ffi_alloc(SIZE_MAX / 2, 8), nullptr);

    void* block = ak_ffi_alloc(16, 32);
    ASSERT_NE(block, nullptr);
    std::memset(block, 7, 16);
    EXPECT_EQ(ak_ffi_realloc(block, 16, SIZE_MAX - 8, 32), nullptr);
    // The old block survives a failed reallocation.
    EXPECT_EQ(static_cast<unsigned char*>(block)[15], 7);
    // Because the failed reallocation did not take the block over, the caller still has to release
    // it.
    ak_ffi_dealloc(block, 32);
}

TEST(MemoryFFI, ZeroedBlocksAreZero)
{
    // One ordinary and one over-aligned request, since zeroing must cover the bytes from the
    // aligned address on.
    for (size_t alignment : {8, 64}) {
        auto* block = static_cast<unsigned char*>(ak_ffi_alloc_zeroed(300, alignment));
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < 300; ++i)
            ASSERT_EQ(block[i], 0) << i;
        ak_ffi_dealloc(block, alignment);
    }
}

TEST(MemoryFFI, ReallocationKeepsTheCommonPrefix)
{
    for (size_t alignment : {8, 32}) {
        auto* block = static_cast<unsigned char*>(ak_ffi_alloc(100, alignment));
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < 100; ++i)
            block[i] = static_cast<unsigned char>(i);
        // The caller passes the old size as well as the new one. Each success replaces the
        // pointer, so only the last one is released.
        auto* smaller = static_cast<unsigned char*>(ak_ffi_realloc(block, 100, 40, alignment));
        ASSERT_NE(smaller, nullptr);
        EXPECT_EQ(address_of(smaller) % alignment, 0u);
        for (size_t i = 0; i < 40; ++i)
            ASSERT_EQ(smaller[i], i);
        auto* larger = static_cast<unsigned char*>(ak_ffi_realloc(smaller, 40, 5000, alignment));
        ASSERT_NE(larger, nullptr);
        // Only 40 bytes are compared after growing to 5000: shrinking gave up bytes 40 to 99, and
        // the new tail has no defined content.
        for (size_t i = 0; i < 40; ++i)
            ASSERT_EQ(larger[i], i);
        ak_ffi_dealloc(larger, alignment);
    }
}

TEST(MemoryFFI, CollectingWhileTheScratchHeapIsTheDefaultStops)
{
    // The child first frees a scratch block with the previous heap restored and collects, which is
    // the permitted order. It then switches to the scratch heap again without restoring, so the
    // second collection hits the check.
    auto outcome = TestSupport::run_in_child([] {
        void* previous = ak_use_scratch_heap();
        void* block = ak_ffi_alloc(100, 8);
        ak_restore_heap(previous);
        ak_ffi_dealloc(block, 8);
        ak_collect_heaps();
        ak_use_scratch_heap();
        ak_collect_heaps();
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    EXPECT_NE(outcome.standard_error.find("VERIFICATION FAILED: !s_scratch_heap || mi_heap_get_default() != s_scratch_heap at AK/kmalloc.cpp:"), std::string::npos)
        << outcome.standard_error;
}
