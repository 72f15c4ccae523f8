/*
 * Pins down how CArray grows, clears and clips, and how CSortArrayEx, ordered by a key, places,
 * refuses and finds elements.
 */
#include "foundation/CArray.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace {

struct Rec {
    uint32_t id;
    int value;
};

// Only id orders and identifies a Rec; two with the same id are equal whatever their value.
struct RecKey {
    static uint32_t Get(const Rec& r) { return r.id; }
};

TEST(CArrayTest, NewElementsAreZero)
{
    CArray<Rec> a;
    a.SetSize(3);
    ASSERT_EQ(a.GetSize(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(a[i].id, 0u);
        EXPECT_EQ(a[i].value, 0);
    }
    a[1].value = 7;
    a.SetSize(5);
    EXPECT_EQ(a[1].value, 7);
    EXPECT_EQ(a[4].value, 0);
}

TEST(CArrayTest, GrowsByAnEighthKeptBetweenFourAnd1024)
{
    CArray<int> a;
    std::vector<int> caps;
    for (int i = 0; i < 51; ++i) {
        a.Add(i);
        if (caps.empty() || caps.back() != a.GetCapacity())
            caps.push_back(a.GetCapacity());
    }
    // The step is an eighth of the capacity, at least 4: 40 gives 5, 45 gives 5 and 50 gives 6,
    // hence 45, 50, 56.
    const std::vector<int> expected = {4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 45, 50, 56};
    EXPECT_EQ(caps, expected);

    // Past 8192 elements the step stops at 1024.
    CArray<int> big;
    big.SetSize(16384);
    // Fills the spare room so that the next Add must grow; an eighth would be at least 2048.
    while (big.GetCapacity() > big.GetSize())
        big.Add(0);
    int before = big.GetCapacity();
    big.Add(0);
    EXPECT_EQ(big.GetCapacity(), before + 1024);

    // A step given to the constructor replaces the computed one.
    CArray<int> fixed(10);
    fixed.Add(1);
    EXPECT_EQ(fixed.GetCapacity(), 10);
}

TEST(CArrayTest, RemoveAtClipsRangesOutside)
{
    CArray<int> a;
    for (int i = 0; i < 5; ++i)
        a.Add(i);
    // Only elements 3 and 4 exist from there on, so two go.
    a.RemoveAt(3, 10);
    ASSERT_EQ(a.GetSize(), 3);
    a.RemoveAt(-1);
    a.RemoveAt(3);
    EXPECT_EQ(a.GetSize(), 3);
    a.RemoveAt(0);
    EXPECT_EQ(a[0], 1);
    // The array holds 1, 2; a position past the end appends at 2.
    EXPECT_EQ(a.InsertAt(99, 9), 2);
    EXPECT_EQ(a[2], 9);
}

TEST(CSortArrayExTest, AddRefusesEqualKeyAndAddOrReplaceOverwrites)
{
    CSortArrayEx<Rec, RecKey> a;
    EXPECT_EQ(a.Add({30, 1}), 0);
    EXPECT_EQ(a.Add({10, 2}), 0);
    EXPECT_EQ(a.Add({20, 3}), 1);
    EXPECT_EQ(a.Add({20, 4}), -1);
    ASSERT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a.Get(20)->value, 3);

    EXPECT_EQ(a.AddOrReplace({20, 5}), 1);
    EXPECT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a.Get(20)->value, 5);
    EXPECT_EQ(a.AddOrReplace({25, 6}), 2);
    EXPECT_EQ(a[0].id, 10u);
    EXPECT_EQ(a[3].id, 30u);
}

TEST(CSortArrayExTest, SearchGivesInsertionPoint)
{
    CSortArrayEx<uint32_t> a;
    for (uint32_t v : {5u, 1u, 9u})
        a.Add(v);
    struct Case {
        uint32_t key;
        bool found;
        int pos;
    };
    // A missing key yields the index of the first larger element: 4 among 1, 5, 9 gives 1, and 10
    // gives the size, 3.
    const Case cases[] = {{0, false, 0}, {1, true, 0}, {4, false, 1}, {9, true, 2}, {10, false, 3}};
    for (const Case& c : cases) {
        int pos = -1;
        EXPECT_EQ(a.Search(c.key, &pos), c.found) << c.key;
        EXPECT_EQ(pos, c.pos) << c.key;
    }
    EXPECT_EQ(a.Find(4), -1);
    EXPECT_TRUE(a.Remove(5));
    EXPECT_FALSE(a.Remove(5));
}

TEST(CSortArrayExTest, DescendingOrder)
{
    CSortArrayEx<uint32_t> a;
    // Set while the array is empty, so every insertion uses the same order: 9, 5, 3, 1.
    a.m_bAscending = 0;
    for (uint32_t v : {5u, 1u, 9u, 3u})
        a.Add(v);
    ASSERT_EQ(a.GetSize(), 4);
    EXPECT_EQ(a[0], 9u);
    EXPECT_EQ(a[3], 1u);
    EXPECT_EQ(a.Find(3), 2);
}

}  // namespace
