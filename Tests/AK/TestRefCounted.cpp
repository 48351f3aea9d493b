/*
 * Exercises both reference counts, the plain and the atomic one, through the smart pointers and
 * through direct calls. Destructors add to s_destroyed, which shows when an object really goes, so
 * tests that read it reset it first. The last test forces counts into impossible states and
 * expects the matching check to stop the program.
 */
#include <AK/AtomicRefCounted.h>
#include <AK/NonnullRefPtr.h>
#include <AK/RefCounted.h>
#include <AK/RefPtr.h>
#include <ExpectFailure.h>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using TestSupport::stops_verifying;

namespace {

int s_destroyed = 0;

// The counts are protected: a test subclass may put them where a long-lived
// program could take them.
struct Counted : RefCounted<Counted> {
    ~Counted() { ++s_destroyed; }
    // Overwrites the count without any check. Unless the test is meant to stop, the count has to
    // match the real references again before the last one is dropped.
    void set_count(u32 count) { m_ref_count = count; }
};

struct Shared : AtomicRefCounted<Shared> {
    ~Shared() { ++s_destroyed; }
    void set_count(u32 count) { m_ref_count.store(count); }
};

}

TEST(RefCounted, LastReferenceDestroysTheObject)
{
    s_destroyed = 0;
    RefPtr<Counted> holder;
    {
        auto object = make_ref_counted<Counted>();
        EXPECT_EQ(object->ref_count(), 1u);
        holder = object;
        RefPtr<Counted> copy = holder;
        // The three references are object, holder and copy. Leaving the block drops two, and
        // holder keeps the object alive.
        EXPECT_EQ(object->ref_count(), 3u);
    }
    EXPECT_EQ(holder->ref_count(), 1u);
    EXPECT_EQ(s_destroyed, 0);
    // The reference moves out of holder, which becomes null, so the count stays at one. Assigning
    // a new object then drops that last reference and destroys the first object, while the second
    // is still held at the check.
    NonnullRefPtr<Counted> released = holder.release_nonnull();
    EXPECT_TRUE(holder.is_null());
    released = make_ref_counted<Counted>();
    EXPECT_EQ(s_destroyed, 1);
}

TEST(AtomicRefCounted, TryRefFailsOnceTheCountReachedZero)
{
    auto object = make_ref_counted<Shared>();
    EXPECT_TRUE(object->try_ref());
    EXPECT_EQ(object->ref_count(), 2u);
    // Gives back the reference that try_ref() took, as no smart pointer owns it.
    object->unref();

    // Imitates an object whose last reference is gone but whose memory is still there. try_ref()
    // has to refuse without raising the count, or a dying object would be revived.
    object->set_count(0);
    EXPECT_FALSE(object->try_ref());
    EXPECT_EQ(object->ref_count(), 0u);
    // The handle still releases its reference at the end of the test, and doing so at zero would
    // stop the program.
    object->set_count(1);
}

TEST(AtomicRefCounted, ThreadsShareReferences)
{
    s_destroyed = 0;
    auto object = make_ref_counted<Shared>();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        // Capturing by value gives each thread a reference of its own. Those are gone after the
        // joins, so a count other than one would mean that an update was lost among the threads.
        threads.emplace_back([object] {
            for (int j = 0; j < 10000; ++j) {
                if (object->try_ref())
                    object->unref();
                NonnullRefPtr<Shared> copy = object;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(object->ref_count(), 1u);
    EXPECT_EQ(s_destroyed, 0);
}

TEST(RefCounted, BrokenCountsStop)
{
    struct Case {
        char const* condition;
        char const* file;
        std::function<void()> body;
    };
    // Each condition is the source text of the check that has to fail, so rewording a check in the
    // header means changing it here too. UINT32_MAX is the last value before a reference would
    // wrap to zero. The objects on the stack are destroyed with a count that was never released.
    Case const cases[] = {
        {"!Checked<RefCountType>::addition_would_overflow(m_ref_count, 1)", "AK/RefCounted.h", [] { auto object = make_ref_counted<Counted>(); object->set_count(UINT32_MAX); object->ref(); }},
        {"m_ref_count > 0", "AK/RefCounted.h", [] { auto object = make_ref_counted<Counted>(); object->set_count(0); object->ref(); }},
        {"m_ref_count", "AK/RefCounted.h", [] { auto object = make_ref_counted<Counted>(); object->set_count(0); object->unref(); }},
        {"!m_ref_count", "AK/RefCounted.h", [] { Counted on_the_stack; }},
        {"!Checked<RefCountType>::addition_would_overflow(old_ref_count, 1)", "AK/AtomicRefCounted.h", [] { auto object = make_ref_counted<Shared>(); object->set_count(UINT32_MAX); object->ref(); }},
        {"!Checked<RefCountType>::addition_would_overflow(expected, 1)", "AK/AtomicRefCounted.h", [] { auto object = make_ref_counted<Shared>(); object->set_count(UINT32_MAX); (void)object->try_ref(); }},
        {"old_ref_count > 0", "AK/AtomicRefCounted.h", [] { auto object = make_ref_counted<Shared>(); object->set_count(0); object->ref(); }},
        {"m_ref_count.load(AK::MemoryOrder::memory_order_relaxed) == 0", "AK/AtomicRefCounted.h", [] { Shared on_the_stack; }},
        {"m_ptr", "AK/RefPtr.h", [] { RefPtr<Counted> empty; (void)empty->ref_count(); }},
        {"ptr", "AK/NonnullRefPtr.h", [] { NonnullRefPtr<Counted>{static_cast<Counted*>(nullptr)}; }},
    };
    for (auto const& test_case : cases)
        EXPECT_TRUE(stops_verifying(test_case.body, test_case.condition, test_case.file)) << test_case.condition;
}
