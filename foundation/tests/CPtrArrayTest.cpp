#include "foundation/CPtrArray.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

// Distinct addresses to store; the array never dereferences them.
int g_objects[2000];

void* Obj(int i) { return &g_objects[i]; }

std::vector<void*> Entries(const CPtrArray& a) { return std::vector<void*>(a.begin(), a.end()); }

}  // namespace

TEST(CPtrArray, StartsEmptyWithoutABlock)
{
    const CPtrArray a;
    EXPECT_EQ(a.GetCount(), 0);
    EXPECT_EQ(a.GetCapacity(), 0);
    EXPECT_EQ(a.GetAt(0), nullptr);
    EXPECT_EQ(a.begin(), a.end());
}

TEST(CPtrArray, GrowsByFiveHundredEntries)
{
    struct Step {
        int count;     // entries after the additions
        int capacity;  // block size then
    };
    // One entry at a time: capacity + 500 always covers what is needed.
    const Step steps[] = {{1, 500}, {500, 500}, {501, 1000}, {1000, 1000}, {1001, 1500}};
    CPtrArray a;
    for (const auto& s : steps) {
        while (a.GetCount() < s.count) {
            const int index = a.Add(Obj(a.GetCount()));
            ASSERT_EQ(index, a.GetCount() - 1);
        }
        EXPECT_EQ(a.GetCapacity(), s.capacity) << "count " << s.count;
    }
    for (int i = 0; i < a.GetCount(); ++i)
        ASSERT_EQ(a.GetAt(i), Obj(i)) << i;  // growth copied every entry
}

TEST(CPtrArray, InsertKeepsOrderAndRemoveMovesLaterEntriesDown)
{
    CPtrArray a;
    ASSERT_TRUE(a.Insert(0, Obj(2)));
    ASSERT_TRUE(a.Insert(0, Obj(0)));
    ASSERT_TRUE(a.Insert(1, Obj(1)));
    ASSERT_TRUE(a.Insert(3, Obj(3)));  // at count: appends
    EXPECT_EQ(Entries(a), (std::vector<void*>{Obj(0), Obj(1), Obj(2), Obj(3)}));
    EXPECT_EQ(a.IndexOf(Obj(2)), 2);
    EXPECT_EQ(a.IndexOf(Obj(9)), -1);

    ASSERT_TRUE(a.RemoveAt(1));
    EXPECT_EQ(Entries(a), (std::vector<void*>{Obj(0), Obj(2), Obj(3)}));
    ASSERT_TRUE(a.RemoveAt(1, 2));
    EXPECT_EQ(Entries(a), (std::vector<void*>{Obj(0)}));
    EXPECT_EQ(a.GetCapacity(), 500);  // removal never shrinks the block
    EXPECT_EQ(a.GetAt(1), nullptr);   // a removed slot is no longer reachable

    ASSERT_TRUE(a.SetAt(0, Obj(7)));
    EXPECT_EQ(a.GetAt(0), Obj(7));
    a.RemoveAll();
    EXPECT_EQ(a.GetCount(), 0);
    EXPECT_EQ(a.GetCapacity(), 500);
}

TEST(CPtrArray, InsertInTheMiddleAcrossAGrowth)
{
    CPtrArray a;
    for (int i = 0; i < 500; ++i)
        a.Add(Obj(i < 250 ? i : i + 1));
    ASSERT_EQ(a.GetCapacity(), 500);
    ASSERT_TRUE(a.Insert(250, Obj(250)));
    EXPECT_EQ(a.GetCapacity(), 1000);
    ASSERT_EQ(a.GetCount(), 501);
    for (int i = 0; i < 501; ++i)
        ASSERT_EQ(a.GetAt(i), Obj(i)) << i;
}

TEST(CPtrArray, OutOfRangeRequestsChangeNothing)
{
    CPtrArray a;
    a.Add(Obj(0));
    a.Add(Obj(1));
    struct Case {
        int index;
        int count;
    };
    const Case removals[] = {{-1, 1}, {2, 1}, {1, 2}, {0, 3}, {0, -1}, {2147483647, 1}};
    for (const auto& c : removals)
        EXPECT_FALSE(a.RemoveAt(c.index, c.count)) << c.index << "," << c.count;
    EXPECT_FALSE(a.Insert(-1, Obj(5)));
    EXPECT_FALSE(a.Insert(3, Obj(5)));
    EXPECT_FALSE(a.SetAt(2, Obj(5)));
    EXPECT_FALSE(a.SetAt(-1, Obj(5)));
    EXPECT_EQ(a.GetAt(-1), nullptr);
    EXPECT_EQ(a.GetAt(2), nullptr);
    EXPECT_EQ(Entries(a), (std::vector<void*>{Obj(0), Obj(1)}));
    EXPECT_TRUE(a.RemoveAt(2, 0));  // an empty range at the end is fine
}

TEST(CPtrArray, DoesNotOwnItsObjects)
{
    // Under AddressSanitizer a delete of an entry by the array would show as a
    // double free here.
    auto owned = std::make_unique<int>(5);
    {
        CPtrArray a;
        a.Add(owned.get());
    }
    EXPECT_EQ(*owned, 5);
}

TEST(CPtrArray, MoveLeavesTheSourceEmpty)
{
    CPtrArray a;
    a.Add(Obj(0));
    CPtrArray b(std::move(a));
    EXPECT_EQ(Entries(b), (std::vector<void*>{Obj(0)}));
    EXPECT_EQ(a.GetCount(), 0);  // NOLINT(bugprone-use-after-move): the contract says empty
    EXPECT_EQ(a.GetCapacity(), 0);
    a = std::move(b);
    EXPECT_EQ(a.GetAt(0), Obj(0));
    EXPECT_EQ(b.GetCapacity(), 0);
}
