#include <AK/FlyString.h>
#include <AK/String.h>
#include <atomic>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <semaphore.h>
#include <thread>

namespace {

// A thread that sets this stops in its next mutex lock until the test lets it
// go on, so that the test can act while a dying string waits for the set.
thread_local bool t_pause_next_lock = false;
sem_t s_lock_paused;
sem_t s_lock_resumed;

// The library's definition of a function that this executable stands in for.
// Resolved on each call without a guarded static, which would itself lock.
template<typename Function>
Function* next_definition(char const* name)
{
    return reinterpret_cast<Function*>(dlsym(RTLD_NEXT, name));
}

// Records when the watched block goes back to the allocator.
std::atomic<FlatPtr> s_watched_block{0};
std::atomic<bool> s_watched_block_freed{false};

String string_of(StringView text)
{
    return MUST(String::from_utf8(text));
}

}

// Stands in for the threads library's entry inside this executable.
extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex)
{
    if (t_pause_next_lock) {
        t_pause_next_lock = false;
        sem_post(&s_lock_paused);
        while (sem_wait(&s_lock_resumed) != 0) { }
    }
    return next_definition<int(pthread_mutex_t*)>("pthread_mutex_lock")(mutex);
}

// Stands in for the allocator's entry inside this executable.
extern "C" void mi_free(void* block) noexcept
{
    if (block && reinterpret_cast<FlatPtr>(block) == s_watched_block.load())
        s_watched_block_freed = true;
    next_definition<void(void*)>("mi_free")(block);
}

TEST(FlyString, ShortTextsStayInTheWord)
{
    auto const string = string_of("seven!!"sv);
    FlyString const fly{string};
    EXPECT_TRUE(fly.is_short_string());
    EXPECT_EQ(fly.raw(), string.raw());
    EXPECT_EQ(FlyString{}.raw(), 1u);
    EXPECT_EQ(fly, "seven!!"sv);
}

TEST(FlyString, EqualLongTextsShareOneBlock)
{
    auto const text = "a text long enough for shared storage"sv;
    auto const first_string = string_of(text);
    FlyString const first{first_string};
    // The given string's block became the interned one.
    EXPECT_EQ(first.raw(), first_string.raw());

    FlyString const second{string_of(text)};
    EXPECT_EQ(second.raw(), first.raw());
    EXPECT_EQ(second, first);
    EXPECT_NE(FlyString{string_of("a different text, also long"sv)}, first);
    EXPECT_EQ(FlyString{first.to_string()}.raw(), first.raw());
    EXPECT_EQ(first, string_of(text));
    EXPECT_EQ(first.hash(), string_of(text).hash());
    EXPECT_EQ(MUST(String::formatted("{}", first)), text);
}

TEST(FlyString, ThreadsInterningEqualTextGetOneBlock)
{
    auto const text = "interned from two threads at once"sv;
    for (int round = 0; round < 200; ++round) {
        FlyString results[2];
        std::atomic<int> waiting{2};
        auto intern = [&](FlyString& result) {
            auto const string = string_of(text);
            waiting.fetch_sub(1);
            while (waiting.load() > 0) { }
            result = FlyString{string};
        };
        std::thread first{intern, std::ref(results[0])};
        std::thread second{intern, std::ref(results[1])};
        first.join();
        second.join();
        ASSERT_FALSE(results[0].is_short_string());
        ASSERT_EQ(results[0].raw(), results[1].raw()) << "round " << round;
    }
}

class DyingFlyString : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sem_init(&s_lock_paused, 0, 0), 0);
        ASSERT_EQ(sem_init(&s_lock_resumed, 0, 0), 0);
    }
    void TearDown() override
    {
        sem_destroy(&s_lock_paused);
        sem_destroy(&s_lock_resumed);
    }
};

TEST_F(DyingFlyString, InterningMeanwhileReplacesItAndItRemovesOnlyItself)
{
    auto const text = "a text whose first block is dying"sv;

    std::atomic<u64> dying_block{0};
    std::thread dying_thread{[&] {
        {
            FlyString const fly{string_of(text)};
            dying_block = fly.raw();
            // The last reference goes here; the block's count is then 0 while
            // it still waits for the set's lock.
            t_pause_next_lock = true;
        }
    }};
    while (sem_wait(&s_lock_paused) != 0) { }

    FlyString const replacement{string_of(text)};
    EXPECT_NE(replacement.raw(), dying_block.load());
    EXPECT_EQ(FlyString{string_of(text)}.raw(), replacement.raw());

    sem_post(&s_lock_resumed);
    dying_thread.join();
    // The dying block removed only itself: the replacement is still the entry.
    EXPECT_EQ(FlyString{string_of(text)}.raw(), replacement.raw());
}

TEST_F(DyingFlyString, SubstringKeepsItsTextReadableUntilItLeavesTheSet)
{
    auto whole = string_of("0123456789 a slice of this text is interned"sv);
    auto slice = MUST(whole.substring_sharing_storage(11, 20));
    s_watched_block = whole.raw();
    whole = {};

    std::thread dying_thread{[slice = move(slice)]() mutable {
        {
            FlyString const fly{slice};
            slice = {};
            t_pause_next_lock = true;
        }
    }};
    while (sem_wait(&s_lock_paused) != 0) { }

    // Interning equal text compares it with the dying slice's bytes.
    EXPECT_FALSE(s_watched_block_freed.load());
    FlyString const replacement{string_of("a slice of this text"sv)};
    EXPECT_FALSE(replacement.is_short_string());

    sem_post(&s_lock_resumed);
    dying_thread.join();
    EXPECT_TRUE(s_watched_block_freed.load());
    s_watched_block = 0;
}
