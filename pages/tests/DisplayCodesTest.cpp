// The display codes the pages' lists carry beside the goods ids: each goods
// id's code as the market shows it, the rest of the list as it was.

#include <gtest/gtest.h>

#include <string>

#include "pages/DisplayCodes.h"

namespace {

std::string List(const std::string& code)
{
    return "[\n   {\n      \"_C\" : \"" + code + "\",\n      \"_N\" : \"\\u683c\\u529b\"\n   }\n]\n";
}

TEST(DisplayCodes, EachGoodsIdGetsItsDisplayCodeAndNothingElseChanges)
{
    const struct {
        const char* code;
        const char* shown;  // null: no display code
    } cases[] = {
        {"1000651", "000651"}, {"600000", "600000"}, {"651", "000651"}, {"2002001", "BK2001"},
        {"3000700", "HK0700"}, {"4000001", "IF0001"}, {"255999999", "999999"},
        // No goods id: left for the page to show as it came.
        {"", nullptr}, {"60000a", nullptr}, {"-1", nullptr}, {"256000000", nullptr}, {"1234567890", nullptr},
    };
    for (const auto& c : cases) {
        const std::string out = WithDisplayCodes(List(c.code)).str();
        if (c.shown == nullptr) {
            EXPECT_EQ(out, List(c.code)) << c.code;
            continue;
        }
        EXPECT_EQ(out,
            "[\n   {\n      \"_C\" : \"" + std::string(c.code) + "\",\n      \"_DM\" : \"" + c.shown +
                "\",\n      \"_N\" : \"\\u683c\\u529b\"\n   }\n]\n")
            << c.code;
    }
    // No list, or a damaged one: as it came.
    for (const char* text : {"''", "", "[", "{\"_C\" : \"600000\"}", "[]", "[1, \"x\"", "null"})
        EXPECT_EQ(WithDisplayCodes(text).str(), text);
    // Entries that are no objects stay.
    EXPECT_EQ(WithDisplayCodes("[1,{\"_C\":\"1000001\"}]").str(),
        "[\n   1,\n   {\n      \"_C\" : \"1000001\",\n      \"_DM\" : \"000001\"\n   }\n]\n");
}

}  // namespace
