/*
 * Exercises the kmalloc family on top of mimalloc, asking mi_heap_check_owned which heap a block
 * came from. Blocks are requested by heap index, and the default index follows whatever heap is
 * mimalloc's current default. Switching to the scratch heap returns the previous heap, which must
 * be restored before heaps are collected.
 */
#include <AK/kmalloc.h>
#include <ChildProcess.h>
#include <csignal>
#include <cstdint>
#include <gtest/gtest.h>
#include <mimalloc.h>
#include <thread>

using TestSupport::run_in_child;

TEST(Kmalloc, NamedHeapIsNotTheDefaultHeap)
{
    void* string_block = kmalloc_in_heap(AK::KMALLOC_STRING_HEAP, 64);
    void* default_block = kmalloc_in_heap(AK::KMALLOC_DEFAULT_HEAP, 64);
    ASSERT_TRUE(string_block && default_block);
    EXPECT_FALSE(mi_heap_check_owned(mi_heap_get_default(), string_block));
    EXPECT_TRUE(mi_heap_check_owned(mi_heap_get_default(), default_block));

    // Another thread gets a heap of its own; its blocks may be freed here.
    void* other_thread_block = nullptr;
    std::thread([&] { other_thread_block = kmalloc_in_heap(AK::KMALLOC_STRING_HEAP, 64); }).join();
    ASSERT_TRUE(other_thread_block);
    EXPECT_FALSE(mi_heap_check_owned(mi_heap_get_default(), other_thread_block));
    kfree(other_thread_block);

    // The reallocation takes over string_block, so only grown is freed afterwards.
    void* grown = krealloc_in_heap(AK::KMALLOC_STRING_HEAP, string_block, 4096);
    ASSERT_TRUE(grown);
    EXPECT_GE(kmalloc_usable_size(grown), 4096u);
    kfree(grown);
    kfree(default_block);
}

TEST(Kmalloc, DefaultIndexFollowsTheScratchHeap)
{
    auto previous = kmalloc_use_scratch_heap();
    void* block = kmalloc_in_heap(AK::KMALLOC_DEFAULT_HEAP, 32);
    EXPECT_TRUE(mi_heap_check_owned(mi_heap_get_default(), block));
    kmalloc_restore_heap(previous);
    // After the restore the block belongs to a heap that is no longer the default, yet kfree needs
    // no switch back to release it.
    EXPECT_FALSE(mi_heap_check_owned(mi_heap_get_default(), block));
    kfree(block);
}

TEST(Kmalloc, CollectingWithTheScratchHeapAsDefaultIsABrokenInvariant)
{
    // The failed check kills its process, so it runs in a child and is recognised by SIGILL.
    auto outcome = run_in_child([] {
        (void)kmalloc_use_scratch_heap();
        kmalloc_collect_heaps();
    });
    EXPECT_EQ(outcome.signal, SIGILL);
    EXPECT_NE(outcome.standard_error.find("VERIFICATION FAILED: !s_scratch_heap || mi_heap_get_default() != s_scratch_heap at AK/kmalloc.cpp:"), std::string::npos)
        << outcome.standard_error;

    // The same calls with the restore in between must let the collection go through.
    auto previous = kmalloc_use_scratch_heap();
    kmalloc_restore_heap(previous);
    kmalloc_collect_heaps();
}

TEST(Kmalloc, OverflowingCallocAndOutOfRangeIndexFail)
{
    // The product of the two arguments does not fit in size_t, so it must be refused rather than
    // wrapped.
    EXPECT_EQ(kcalloc(SIZE_MAX / 2, 4), nullptr);
    EXPECT_EQ(kmalloc_in_heap(6, 16), nullptr);
    void* zeroed = kcalloc(4, 8);
    ASSERT_TRUE(zeroed);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(static_cast<unsigned char*>(zeroed)[i], 0);
    EXPECT_GE(kmalloc_usable_size(zeroed), 32u);
    kfree(zeroed);
}
