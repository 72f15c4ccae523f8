/*
 * Checks a growable byte array through its size, its data pointer and its return values. Adding
 * hands back the new size, resizing fixes the size but not the content, and an empty array has a
 * null data pointer.
 */
#include "foundation/CCOMByteArray.h"

#include <gtest/gtest.h>

TEST(CCOMByteArrayTest, AddAppendsInOrder)
{
    CCOMByteArray a;
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.Add(0x10), 1);
    EXPECT_EQ(a.Add(0x20), 2);
    EXPECT_EQ(a.Add(0x30), 3);
    ASSERT_EQ(a.GetSize(), 3);
    EXPECT_EQ(a.GetData()[0], 0x10);
    EXPECT_EQ(a.GetData()[1], 0x20);
    EXPECT_EQ(a.GetData()[2], 0x30);

    const uint8_t more[] = {1, 2, 3, 4};
    ASSERT_TRUE(a.Append(more, 4));
    ASSERT_EQ(a.GetSize(), 7);
    EXPECT_EQ(a.GetData()[2], 0x30);
    EXPECT_EQ(a.GetData()[6], 4);
    // A negative count is refused and the seven bytes already held stay.
    EXPECT_FALSE(a.Append(more, -1));
    EXPECT_EQ(a.GetSize(), 7);
}

TEST(CCOMByteArrayTest, SetSizeResizesAndRemoveAllEmpties)
{
    CCOMByteArray a;
    ASSERT_TRUE(a.SetSize(4));
    EXPECT_EQ(a.GetSize(), 4);
    a.SetAt(0xAB, 3);
    EXPECT_EQ(a.GetData()[3], 0xAB);
    // Holding data, the size changes and the content is not promised.
    ASSERT_TRUE(a.SetSize(10));
    EXPECT_EQ(a.GetSize(), 10);
    a.SetAt(0x01, 9);
    EXPECT_EQ(a.GetData()[9], 0x01);
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
    // A negative size is taken as zero and still reported as success.
    ASSERT_TRUE(a.SetSize(-5));
    EXPECT_EQ(a.GetSize(), 0);
}

// A position outside the array must not write past the block.
TEST(CCOMByteArrayTest, SetAtOutsideTheArrayWritesNothing)
{
    CCOMByteArray a;
    a.Add(7);
    // With one element only position 0 is valid, so 1 is the first position past the end.
    a.SetAt(9, 1);
    a.SetAt(9, -1);
    a.SetAt(9, 1000);
    ASSERT_EQ(a.GetSize(), 1);
    EXPECT_EQ(a.GetData()[0], 7);
}
