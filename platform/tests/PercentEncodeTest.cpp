/*
 * Encodes a table of byte strings under each of the three safe sets and compares the exact text.
 * Where a row's columns differ, the sets differ: '/' and '$' pass in the path set but not in the
 * unreserved one, and the printable set passes '%' itself.
 */
#include "platform/PercentEncode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PercentEncode, EachSafeSetKeepsItsBytesAndEncodesTheRest)
{
    // Raw bytes: "\xD5\xC5\xC8\xFD" is GBK, "\xE5\xB2\x9A" UTF-8.
    struct Case {
        // A std::string, so that a row can hold a zero byte: the control-byte row gives its
        // length, 6, because a bare literal would end at \x00.
        std::string bytes;
        std::string unreserved;
        std::string path;
        std::string printable;
    } cases[] = {
        {"a b", "a%20b", "a%20b", "a%20b"},
        {"100%", "100%25", "100%25", "100%"},
        {"x#y&z+w=v?u", "x%23y%26z%2Bw%3Dv%3Fu", "x%23y%26z%2Bw%3Dv%3Fu", "x#y&z+w=v?u"},
        {"\xD5\xC5\xC8\xFD", "%D5%C5%C8%FD", "%D5%C5%C8%FD", "%D5%C5%C8%FD"},
        {"\xE5\xB2\x9A", "%E5%B2%9A", "%E5%B2%9A", "%E5%B2%9A"},
        {std::string("\x00\x01\t\x7F ~", 6), "%00%01%09%7F%20~", "%00%01%09%7F%20~", "%00%01%09%7F%20~"},
        {"/p/q-r_s.t$u", "%2Fp%2Fq-r_s.t%24u", "/p/q-r_s.t$u", "/p/q-r_s.t$u"},
        {"A:Z@[]!'()*,;", "A%3AZ%40%5B%5D%21%27%28%29%2A%2C%3B", "A%3AZ%40%5B%5D%21%27%28%29%2A%2C%3B",
            "A:Z@[]!'()*,;"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PercentEncode(c.bytes, TPercentSafe::Unreserved), c.unreserved) << c.bytes;
        EXPECT_EQ(PercentEncode(c.bytes, TPercentSafe::PathUnreserved), c.path) << c.bytes;
        EXPECT_EQ(PercentEncode(c.bytes, TPercentSafe::Printable), c.printable) << c.bytes;
    }
}

}  // namespace
