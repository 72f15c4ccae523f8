#include "foundation/HeaderTexts.h"

#include <gtest/gtest.h>
#include <string>

TEST(HeaderTexts, AreGbkBytes)
{
    // Compared as bytes so that the test does not lean on the same compiler conversion.
    EXPECT_EQ(std::string(g_CircledNumbers[0]), "\xA2\xD9");
    EXPECT_EQ(std::string(g_CircledNumbers[9]), "\xA2\xE2");
    EXPECT_EQ(std::string(g_ChineseNumbers[0]), "\xD2\xBB");
    EXPECT_EQ(std::string(g_ChineseNumbers[9]), "\xCA\xAE");
    EXPECT_EQ(std::string(g_EditionSuffixes[0]), "");
    EXPECT_EQ(std::string(g_EditionSuffixes[3]), "\xB1\xFB\xBF\xEE");  // 丙款
}
