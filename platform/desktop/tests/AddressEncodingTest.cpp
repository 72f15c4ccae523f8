// The addresses the program hands on percent-encode their own sets of bytes:
// the desktop opener keeps every printable character of a whole address, a
// file address keeps a path's characters. Fixtures written by hand: "张三"
// is D5 C5 C8 FD in GBK and E5 BC A0 E4 B8 89 in UTF-8.

#include <gtest/gtest.h>

#include <string>

#include "platform/desktop/Processes.h"
#include "platform/desktop/WebUri.h"

namespace {

TEST(AddressEncoding, TrickyBytesComeOutAsTheyAlwaysHave)
{
    struct Case {
        std::string gbk;
        std::string forDesktop;
        std::string fileUri;
    } cases[] = {
        {"a b", "a%20b", "file://a%20b"},
        {"100%", "100%", "file://100%25"},
        {"x#y&z+w=v?u", "x#y&z+w=v?u", "file://x%23y%26z%2Bw%3Dv%3Fu"},
        {"\xD5\xC5\xC8\xFD", "%E5%BC%A0%E4%B8%89", "file://%E5%BC%A0%E4%B8%89"},
        {"\x01\t\x7F ~", "%01%09%7F%20~", "file://%01%09%7F%20~"},
        {"/p/q-r_s.t$u", "/p/q-r_s.t$u", "file:///p/q-r_s.t$u"},
        {"A:Z@[]!'()*,;", "A:Z@[]!'()*,;", "file://A%3AZ%40%5B%5D%21%27%28%29%2A%2C%3B"},
        {"", "", "file://"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EncodeUrlForDesktop(c.gbk), c.forDesktop) << c.gbk;
        EXPECT_EQ(GbkPathToFileUri(c.gbk), c.fileUri) << c.gbk;
    }
}

}  // namespace
