/*
 * Checks blocks of memory handed out in whole pages: they start zero-filled, keep their bytes when
 * resized, and signal failure with bad_alloc. The caller keeps track of the size, as resizing and
 * freeing both need the current one.
 */
#include "platform/PageBlock.h"

#include <cstring>
#include <gtest/gtest.h>
#include <new>

TEST(PageBlock, BlocksAreZeroFilledAndKeepTheirBytesWhenResized)
{
    const std::size_t page = PageSize();
    ASSERT_GE(page, 4096u);
    ASSERT_EQ(page & (page - 1), 0u) << "a power of two";

    auto* p = static_cast<unsigned char*>(AllocatePages(2 * page));
    for (std::size_t i = 0; i < 2 * page; ++i)
        ASSERT_EQ(p[i], 0) << i;
    // A pattern other than zero tells bytes that were carried over from pages that are merely
    // fresh.
    std::memset(p, 0x5A, 2 * page);
    // Grown far enough that the block most likely moves, then shrunk again.
    p = static_cast<unsigned char*>(ResizePages(p, 2 * page, 256 * page));
    for (std::size_t i = 0; i < 2 * page; ++i)
        ASSERT_EQ(p[i], 0x5A) << i;
    EXPECT_EQ(p[2 * page], 0) << "the new pages are zero-filled";
    p[256 * page - 1] = 1;  // the whole new size is usable
    p = static_cast<unsigned char*>(ResizePages(p, 256 * page, page));
    EXPECT_EQ(p[page - 1], 0x5A);
    // The size is now one page, after the last resize.
    FreePages(p, page);
    FreePages(nullptr, page);  // does nothing
}

TEST(PageBlock, RefusedBlocksThrowBadAlloc)
{
    // 2 to the power of 62 bytes is more than the address space of a process can hold, so the
    // request fails whatever memory the machine has.
    EXPECT_THROW(AllocatePages(static_cast<std::size_t>(1) << 62), std::bad_alloc);
    void* p = AllocatePages(PageSize());
    static_cast<char*>(p)[0] = 7;
    EXPECT_THROW(ResizePages(p, PageSize(), static_cast<std::size_t>(1) << 62), std::bad_alloc);
    EXPECT_EQ(static_cast<char*>(p)[0], 7) << "a refused resize leaves the block";
    FreePages(p, PageSize());
}
