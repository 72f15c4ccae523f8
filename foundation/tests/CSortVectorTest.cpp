/*
 * Checks a vector that stays sorted by its comparator on every insertion, which is what lets a key
 * be looked up by position. The tests fill it out of order and then read positions, so they pin
 * down where equal, missing and out-of-range keys go. A second field in the records tells equal
 * keys apart.
 */
#include "foundation/CSortVector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

struct Bar {
    uint32_t key;
    uint32_t tag;
};

struct Holding {
    uint32_t other;
    uint32_t goodsId;
};

TEST(CSortVectorTest, AddKeepsEqualKeysInInsertionOrder)
{
    CSortVector<Bar> v;
    v.Add({20, 1});
    v.Add({10, 2});
    v.Add({20, 3});
    v.Add({10, 4});
    v.Add({15, 5});
    // Keys 20, 10, 20, 10, 15 sort to 10, 10, 15, 20, 20; within each key the earlier tag comes
    // first.
    const uint32_t tags[] = {2, 4, 5, 1, 3};
    ASSERT_EQ(v.GetCount(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(v[i].tag, tags[i]) << i;
}

TEST(CSortVectorTest, AddOrReplaceOverwritesTheFirstEqualRecord)
{
    CSortVector<Bar> v;
    v.Add({10, 1});
    v.Add({10, 2});
    // The result is the record's index. Key 5 is new and goes in at 0, which makes three records,
    // so key 50 is appended at index 3.
    EXPECT_EQ(v.AddOrReplace({10, 9}), 0);
    EXPECT_EQ(v[0].tag, 9u);
    EXPECT_EQ(v[1].tag, 2u);
    EXPECT_EQ(v.AddOrReplace({5, 7}), 0);
    EXPECT_EQ(v.AddOrReplace({50, 8}), 3);
    EXPECT_EQ(v.GetCount(), 4);
}

TEST(CSortVectorTest, IndexOfIsTheFirstKeyNotLess)
{
    CSortVector<Bar> v;
    EXPECT_EQ(v.GetData(), nullptr);
    EXPECT_EQ(v.IndexOf(3), 0);
    for (uint32_t k : {10u, 20u, 20u, 30u})
        v.Add({k, 0});
    struct Case {
        uint32_t key;
        int index;
        int found;
    };
    // A missing key still has an insertion index: 15 would go in at 1, while Find gives -1. For 31
    // that index is 4, the count, and no record stands there.
    const Case cases[] = {{5, 0, -1}, {10, 0, 0}, {15, 1, -1}, {20, 1, 1}, {30, 3, 3}, {31, 4, -1}};
    for (const Case& c : cases) {
        EXPECT_EQ(v.IndexOf(c.key), c.index) << c.key;
        EXPECT_EQ(v.Find(c.key), c.found) << c.key;
    }
    ASSERT_NE(v.GetData(), nullptr);
    EXPECT_EQ(v.GetData()->key, 10u);
}

TEST(CSortVectorTest, RemoveIgnoresIndexesOutside)
{
    CSortVector<Bar> v;
    for (uint32_t k : {1u, 2u, 3u})
        v.Add({k, 0});
    // Both neighbours of the valid range 0 to 2 are tried.
    v.Remove(-1);
    v.Remove(3);
    EXPECT_EQ(v.GetCount(), 3);
    v.Remove(1);
    EXPECT_EQ(v[1].key, 3u);
    // Two records are left; asking for more than that empties the vector.
    v.RemoveFront(5);
    EXPECT_TRUE(v.IsEmpty());
}

// The records leave with their storage: nothing is copied, and the vector
// is empty and usable afterwards.
TEST(CSortVectorTest, TakeAllHandsTheRecordsOverInOrder)
{
    CSortVector<Bar> v;
    for (uint32_t k : {30u, 10u, 20u})
        v.Add({k, k + 1});
    // Noted beforehand to prove that the same storage is handed over.
    const Bar* storage = v.GetData();
    const std::vector<Bar> taken = v.TakeAll();
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_EQ(taken.data(), storage);
    EXPECT_EQ(taken[0].key, 10u);
    EXPECT_EQ(taken[1].key, 20u);
    EXPECT_EQ(taken[2].tag, 31u);
    EXPECT_TRUE(v.IsEmpty());
    EXPECT_EQ(v.GetData(), nullptr);
    EXPECT_TRUE(v.TakeAll().empty());
    v.Add({5, 0});
    EXPECT_EQ(v.GetCount(), 1);
}

TEST(CSortVectorTest, DescendingTimeAndGoodsIdComparators)
{
    // This comparator reverses the order to 9, 5, 2, and IndexOf searches by the same rule.
    CSortVector<Bar, CCompTime<Bar, 0>> down;
    for (uint32_t k : {2u, 9u, 5u})
        down.Add({k, 0});
    EXPECT_EQ(down[0].key, 9u);
    EXPECT_EQ(down[2].key, 2u);
    EXPECT_EQ(down.IndexOf(5), 1);

    // The goods-id order ignores the first field.
    CSortVector<Holding, CCompJBMData> byGoods;
    byGoods.Add({900, 3});
    byGoods.Add({100, 1});
    // Goods id 3 exists, so {900, 3} is overwritten and the count stays at 2.
    byGoods.AddOrReplace({555, 3});
    ASSERT_EQ(byGoods.GetCount(), 2);
    EXPECT_EQ(byGoods[0].goodsId, 1u);
    EXPECT_EQ(byGoods[1].other, 555u);
}

}  // namespace
