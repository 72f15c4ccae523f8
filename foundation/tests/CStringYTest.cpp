/*
 * Checks a string whose copies share one reference-counted block until one of them is written.
 * Equal data pointers prove sharing and different ones prove that a private copy was made. Direct
 * writes go through GetBuffer, which gives a writable block, and must be followed by
 * ReleaseBuffer, which sets the length. The length is stored, so texts may hold NUL bytes.
 */
#include "foundation/CStringY.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {
// Built from the stored length, so bytes after an embedded NUL are compared too.
std::string Text(const CStringY& s) { return std::string(s.GetData(), size_t(s.GetLength())); }
}  // namespace

TEST(CStringYTest, EmptyStringsShareOneBlock)
{
    CStringY a;
    CStringY b(nullptr);
    CStringY c("");
    EXPECT_EQ(a.GetData(), b.GetData());
    EXPECT_EQ(a.GetData(), c.GetData());
    EXPECT_EQ(a.GetLength(), 0);
    EXPECT_STREQ(a.GetData(), "");
}

TEST(CStringYTest, CopiesShareUntilOneIsWritten)
{
    CStringY original("public");
    CStringY copy(original);
    EXPECT_EQ(copy.GetData(), original.GetData());

    // Asking for a writable buffer detaches the copy, even with a minimum size of 0. Without that,
    // the write below would change the original as well.
    char* p = copy.GetBuffer(0);
    EXPECT_NE(p, original.GetData());
    p[0] = 'P';
    copy.ReleaseBuffer(-1);
    EXPECT_EQ(Text(original), "public");
    EXPECT_EQ(Text(copy), "Public");

    CStringY assigned;
    assigned = original;
    EXPECT_EQ(assigned.GetData(), original.GetData());
    assigned = "other";
    EXPECT_EQ(Text(original), "public");
    EXPECT_EQ(Text(assigned), "other");
}

TEST(CStringYTest, ReleaseBufferSetsTheLength)
{
    CStringY s;
    char* p = s.GetBuffer(16);
    std::memcpy(p, "ab\0cd", 6);
    // -1 measures up to the first NUL, giving 2 although six bytes were copied.
    s.ReleaseBuffer(-1);
    EXPECT_EQ(s.GetLength(), 2);
    EXPECT_EQ(Text(s), "ab");

    p = s.GetBuffer(4);
    std::memcpy(p, "a\0=b", 4);
    // An explicit length keeps the NUL at index 1 and puts a terminator after the fourth byte.
    s.ReleaseBuffer(4);
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_EQ(s.GetData()[4], '\0');
}

TEST(CStringYTest, ReplaceEveryOccurrence)
{
    struct Case {
        const char* text;
        const char* from;
        const char* to;
        int count;
        const char* result;
    };
    // Inserted text is not searched again: "aaa" with "a" to "aa" ends after three replacements.
    // An empty search text matches nothing.
    const Case cases[] = {
        {"a=b=", "=", "%3d", 2, "a%3db%3d"},
        {"aaa", "a", "aa", 3, "aaaaaa"},
        {"abc", "x", "y", 0, "abc"},
        {"ab\r\ncd\r\n", "\r\n", "", 2, "abcd"},
        {"abc", "", "y", 0, "abc"},
        {"", "a", "b", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        CStringY s(c.text);
        EXPECT_EQ(s.Replace(c.from, c.to), c.count);
        EXPECT_EQ(Text(s), c.result);
    }
}

TEST(CStringYTest, ReplaceLooksPastEmbeddedNuls)
{
    CStringY s;
    std::memcpy(s.GetBuffer(5), "a\0=b=", 5);
    s.ReleaseBuffer(5);
    // A second holder forces Replace to work on its own block; this copy must keep the old five
    // bytes.
    CStringY shared(s);
    EXPECT_EQ(s.Replace("=", "%3d"), 2);
    // Two of five bytes are replaced by three each: 5 - 2 + 6 = 9.
    EXPECT_EQ(Text(s), std::string("a\0%3db%3d", 9));
    EXPECT_EQ(Text(shared), std::string("a\0=b=", 5));
}

// Copies made and dropped on several threads at once keep the count right:
// every copy gave its count back (and the sanitizers report a race or a
// double free otherwise).
TEST(CStringYTest, CopiesOnSeveralThreads)
{
    CStringY shared("credential");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&shared] {
            for (int i = 0; i < 2000; ++i) {
                CStringY copy(shared);
                CStringY second = copy;
                if (second.GetLength() != 10)
                    std::abort();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(Text(shared), "credential");
    // The block's header lies directly before the characters, so one Block back from the text
    // reaches the count.
    const auto* block = reinterpret_cast<const CStringY::Block*>(shared.GetData()) - 1;
    EXPECT_EQ(block->refs.load(), 1) << "only the original still holds the block";
}
