// A thread's name as the system keeps it: 15 bytes of UTF-8, cut between
// characters.

#include "platform/EventLoop.h"

#include <pthread.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// Names a fresh thread and reads back what the system kept.
std::string NameKept(const std::string& name, bool* accepted)
{
    std::string kept;
    std::thread([&] {
        *accepted = SetCurrentThreadName(name);
        char buf[64] = {};
        if (::pthread_getname_np(::pthread_self(), buf, sizeof buf) == 0)
            kept = buf;
    }).join();
    return kept;
}

TEST(ThreadName, KeepsFifteenBytesAndNeverHalfACharacter)
{
    struct Case {
        const char* what;
        std::string name;
        bool accepted;
        std::string kept;
    };
    const Case cases[] = {
        {"short", "link-ks", true, "link-ks"},
        {"fifteen bytes", "123456789012345", true, "123456789012345"},
        {"sixteen bytes", "1234567890123456", true, "123456789012345"},
        {"much longer", "block-reader-of-the-model", true, "block-reader-of"},
        // Five characters of three UTF-8 bytes each fill the fifteen exactly.
        {"Chinese, cut on a boundary", "行情刷新线程", true,
            "\xE8\xA1\x8C\xE6\x83\x85\xE5\x88\xB7\xE6\x96\xB0\xE7\xBA\xBF"},
        // "ab" and four characters make 14; the fifth would end at 17.
        {"Chinese, cut before a character", "ab行情刷新线", true, "ab\xE8\xA1\x8C\xE6\x83\x85\xE5\x88\xB7\xE6\x96\xB0"},
        {"not GBK", "bad\x81", false, ""},
    };
    for (const Case& c : cases) {
        bool accepted = !c.accepted;
        const std::string kept = NameKept(c.name, &accepted);
        EXPECT_EQ(accepted, c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(kept, c.kept) << c.what;
        }
    }
}

}  // namespace
