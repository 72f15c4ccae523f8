#include "platform/desktop/WebUri.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/TextCodec.h"

namespace {

TEST(WebUri, FileUrisBecomePlainGbkPaths)
{
    // Fixtures written by hand: "页" is E9 A1 B5 in UTF-8 and D2 B3 in GBK,
    // "中" E4 B8 AD and D6 D0, "文" E6 96 87 and CE C4.
    struct Case {
        std::string uri;
        std::string gbk;
        bool ok;
    } cases[] = {
        {"file:///opt/%E9%A1%B5%20a/L2Data/html/$BTN_OK", "/opt/\xD2\xB3 a/L2Data/html/$BTN_OK", true},
        {"file:///h/$CMD%7C%E4%B8%AD%E6%96%87", "/h/$CMD|\xD6\xD0\xCE\xC4", true},
        {"file://localhost/h/x.html", "/h/x.html", true}, {"FILE:///h/x.html#top", "/h/x.html", true},
        {"file:///h/$NEWS_1?id=%E4%B8%AD&a=b", "/h/$NEWS_1?id=\xD6\xD0&a=b", true},
        {"file:///h/100%", "/h/100%", true},  // a lone "%" stays
        {"file:///h/%zz", "/h/%zz", true},
        {"http://127.0.0.1/a?b=%D6%D0", "http://127.0.0.1/a?b=%D6%D0", true},             // other schemes as they are
        {"about:blank", "about:blank", true}, {"file:///h/%FF", "file:///h/%FF", false},  // not UTF-8
        {"file:///h/%F0%9F%98%80", "file:///h/%F0%9F%98%80", false},                      // not in GBK
    };
    for (const Case& c : cases) {
        std::string out;
        EXPECT_EQ(UriToGbk(c.uri, &out), c.ok) << c.uri;
        EXPECT_EQ(out, c.gbk) << c.uri;
    }
}

TEST(WebUri, GbkPathsBecomeFileUrisAndBack)
{
    const std::string path = "/tmp/\xD2\xB3 \xC3\xE6/L2Data/html/Vel Login.html";
    const std::string uri = GbkPathToFileUri(path);
    EXPECT_EQ(uri, "file:///tmp/%E9%A1%B5%20%E9%9D%A2/L2Data/html/Vel%20Login.html");
    std::string back;
    ASSERT_TRUE(UriToGbk(uri, &back));
    EXPECT_EQ(back, path);
    EXPECT_EQ(GbkPathToFileUri("/a/#?%"), "file:///a/%23%3F%25");
    EXPECT_THROW(GbkPathToFileUri("/a/\x81"), TextConversionError);
}

TEST(WebUri, PostPageCarriesTheFieldsAsAGbkForm)
{
    std::string html;
    ASSERT_TRUE(BuildPostPage("http://h/s.aspx?x=1", "user=%d5%c5&note=a+b&q=\"<&>'&flag", &html));
    EXPECT_NE(html.find("accept-charset=\"GBK\""), std::string::npos);
    EXPECT_NE(html.find("action=\"http://h/s.aspx?x=1\""), std::string::npos);
    // D5 C5 is "张" (E5 BC A0 in UTF-8): the page holds the text, the form re-encodes it.
    EXPECT_NE(html.find("name=\"user\" value=\"\xE5\xBC\xA0\""), std::string::npos);
    EXPECT_NE(html.find("name=\"note\" value=\"a b\""), std::string::npos);
    EXPECT_NE(html.find("name=\"q\" value=\"&quot;&lt;\""), std::string::npos) << "the body's own & splits fields";
    EXPECT_NE(html.find("name=\"flag\" value=\"\""), std::string::npos);

    struct Refused {
        std::string url, body;
    } refused[] = {{"file:///etc/passwd", "a=1"}, {"javascript:alert(1)", ""}, {"http://h/", "a=%81"}};
    for (const Refused& r : refused)
        EXPECT_FALSE(BuildPostPage(r.url, r.body, &html)) << r.url << " " << r.body;
}

}  // namespace
