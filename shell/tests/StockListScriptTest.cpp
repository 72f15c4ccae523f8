#include "shell/StockListScript.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "marketdata/Globalvar.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/TextCodec.h"
#include "platform/tests/TestFolder.h"
#include "shell/CPyHelper.h"

namespace {

// The character list: the first line holds the bytes of 鑫 (F6 CE) across two
// characters, which must not count; the second line reads 鑫 with X.
const char* const kHanziList = "# comment\nA\xB0\xF6\xCE\xA1\nx鑫\n";

std::string Utf16File(const std::string& gbk) { return "\xFF\xFE" + Utf16ToLeBytes(GbkToUtf16(gbk)); }

struct StockListTest : ::testing::Test {
    void SetUp() override
    {
        InitEventLoop();
        ASSERT_TRUE(WriteFileAtomically(folder.Path() + "HZNew.txt", kHanziList));
        CGlobalVarSetup setup;
        setup.programFolder = folder.Path();
        setup.workingFolder = folder.Path();
        model = std::make_unique<CGlobalVar>(setup);
        path = folder.Path() + "stockdata.js";
    }
    CGoods* Add(uint32_t id, const char* name)
    {
        CGoods* g = model->GetOrAddGoods(id);
        EXPECT_NE(g, nullptr);
        TCriticalSectionHolder hold(g->m_Lock);
        g->m_ShortName.fill(0);
        std::memcpy(g->m_ShortName.data(), name, std::min(std::strlen(name), g->m_ShortName.size()));
        return g;
    }
    std::string FileBytes() const
    {
        std::string bytes;
        EXPECT_TRUE(ReadWholeFile(path, bytes));
        return bytes;
    }

    TestFolder folder;
    std::unique_ptr<CGlobalVar> model;
    std::string path;
};

TEST_F(StockListTest, ListsSearchableGoodsInTableOrderWithEscapedTexts)
{
    Add(1, "上证指数");       // index
    Add(580000, "某某权证");  // warrant
    Add(500001, "基金金泰");  // three decimals, not a bond
    Add(10107, "国债0107");   // bond: listed, but code 010 is never
    Add(203001, "回购一天");  // bond, code 203: silently left out
    CGoods* pufa = Add(600000, "浦发股份");
    Add(600001, "宝\"钢\\A");  // a quote and a backslash
    Add(600002, "万");         // one character
    Add(600003, "AB");         // initials of two bytes
    Add(603993, "鑫科材料");   // beyond level one
    Add(875001, "测试板A");    // left out with a console line
    Add(1000002, "万科A");
    Add(1112001, "某转债");   // Shenzhen bond: three decimals, listed
    Add(1395001, "深成指R");  // left out with a console line

    testing::internal::CaptureStdout();
    ASSERT_TRUE(WriteStockList(*model, path));
    const std::string console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(FileBytes(),
        Utf16File("var EALists =[{_C:\"600000\",_S:\"PFGF\",_N:\"浦发股份\"},"
                  "{_C:\"600001\",_S:\"BGA\",_N:\"宝\\\"钢\\\\A\"},"
                  "{_C:\"603993\",_S:\"XKCL\",_N:\"鑫科材料\"},"
                  "{_C:\"000002\",_S:\"WKA\",_N:\"万科A\"},"
                  "{_C:\"112001\",_S:\"MZZ\",_N:\"某转债\"}];"));
    EXPECT_EQ(console,
        ConsoleText("已过滤:875001___875001___测试板A___CSBA\n"
                    "已过滤:395001___395001___深成指R___SCZR\n"));
    TCriticalSectionHolder hold(pufa->m_Lock);
    EXPECT_EQ(pufa->m_strPinyin.str(), "PFGF");
}

TEST_F(StockListTest, EmptyListAndFailedWrites)
{
    ASSERT_TRUE(WriteStockList(*model, path));
    EXPECT_EQ(FileBytes(), Utf16File("var EALists =[];"));

    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteStockList(*model, folder.Path() + "missing/stockdata.js"));
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");

    // A name cut in the middle of a character keeps the list: its stray byte
    // is written as an escape and cannot end the literal.
    Add(600000, "浦发银\xD0");
    ASSERT_TRUE(WriteStockList(*model, path));
    EXPECT_EQ(FileBytes(), Utf16File("var EALists =[{_C:\"600000\",_S:\"PFY\",_N:\"浦发银\\xd0\"}];"));
}

TEST(PyHelperTest, InitialsPerCharacter)
{
    const CPyHelper py({"Z\xD7\xF9", "q鑫", "X鑫"});
    struct Case {
        const char* name;
        const char* initials;
    };
    const Case cases[] = {
        {"浦发股份", "PFGF"},
        {"st中Ab9-", "STZAB9"},     // ASCII letters upper-cased, digits kept, others dropped
        {"鑫", "Q"},                // first list line wins; letter upper-cased
        {"\xA3\xC1\xA3\xE1", "A"},  // a full-width capital stands for itself
        {"\xA1\xA1", ""},           // a full-width blank has no letter
        {"中\xD6", "Z"},            // a lone lead byte at the end
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(py.getHZHeadEx(c.name).str(), c.initials) << c.name;
}

}  // namespace
