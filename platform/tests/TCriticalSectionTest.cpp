/*
 * Checks that the holder of a lock can nest its entries and that other threads stay out until the
 * last Leave. The probe runs on a thread of its own, since TryEnter succeeds for the holder.
 */
#include "platform/TCriticalSection.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

bool OtherThreadCanEnter(TCriticalSection& cs)
{
    bool entered = false;
    std::thread t([&] {
        entered = cs.TryEnter();
        if (entered)
            cs.Leave();
    });
    t.join();
    return entered;
}

}  // namespace

TEST(TCriticalSection, HolderMayEnterAgainAndOthersWaitForTheLastLeave)
{
    TCriticalSection cs;
    cs.Enter();
    {
        TCriticalSectionHolder again(cs);
        // The third entry, after Enter and the holder object; the Leave below undoes this one
        // alone.
        EXPECT_TRUE(cs.TryEnter());
        cs.Leave();
        EXPECT_FALSE(OtherThreadCanEnter(cs));
    }
    EXPECT_FALSE(OtherThreadCanEnter(cs)) << "one Enter is still open";
    cs.Leave();
    EXPECT_TRUE(OtherThreadCanEnter(cs));
}
