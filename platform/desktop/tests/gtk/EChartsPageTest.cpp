/*
 * Runs a page that draws a line chart in the web view and judges it twice: by the text the page
 * leaves in its state element, and by the red pixels of a snapshot. The test lays out the page
 * folder, the chart library and a generated data file first, since the page asks for them as soon
 * as it loads. Meanwhile an observer collects each requested URI that is not file:, about: or
 * data:, and that list must end empty. All of it is compiled only when VELMORA_PAGE_JS_DIR is
 * defined.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GtkTestSupport.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/WebBrowser.h"

namespace {

#ifdef VELMORA_PAGE_JS_DIR
// The page reads its chart file the way the program's pages do: from
// ../../data/ beside the page folder, a UTF-16LE document with a byte-order
// mark, and draws it with the chart library from js/.
const char* kChartPage = R"(<!DOCTYPE html><html><head><meta charset="utf-8">
<script src="js/echarts.min.js"></script></head>
<body style="margin:0"><div id="chart" style="width:600px;height:300px"></div><p id="state">waiting</p>
<script>
var req = new XMLHttpRequest();
req.open('GET', '../../data/breakline.xml');
req.overrideMimeType('text/xml');
req.onload = function () { try { draw(); } catch (e) { document.getElementById('state').innerText = 'error ' + e.message; } };
function draw() {
  var sets = req.responseXML.getElementsByTagName('set');
  var dates = [], values = [];
  for (var i = 0; i < sets.length; i++) {
    dates.push(sets[i].getAttribute('date'));
    values.push(parseFloat(sets[i].getAttribute('value').split(',')[0]));
  }
  var chart = echarts.init(document.getElementById('chart'), null, { renderer: 'canvas' });
  chart.setOption({ animation: false, title: { text: '收益曲线' },
    xAxis: { type: 'category', data: dates }, yAxis: { type: 'value', scale: true },
    series: [{ type: 'line', data: values, lineStyle: { color: '#ff0000', width: 4 }, symbol: 'none' }] });
  // Painted now, not on the next frame, so the page can say when it is done.
  chart.getZr().flush();
  var drawn = chart.getDom().getElementsByTagName('canvas').length;
  document.getElementById('state').innerText = 'drawn ' + values.length + ' ' + drawn;
}
req.onerror = function () { document.getElementById('state').innerText = 'error'; };
try { req.send(); } catch (e) { document.getElementById('state').innerText = 'send ' + e.message; }
</script></body></html>)";

std::string ChartFileUtf16Le()
{
    std::u16string xml =
        u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><chart caption=\"收益\"><dataset seriesName=\"a\"/>";
    const double values[] = {1.00, 1.02, 0.98, 1.10, 1.05, 1.20};
    for (int i = 0; i < 6; ++i) {
        // std::to_string writes six decimals, so the second row is date 20261202 with value
        // "1.020000,0"; the page keeps what stands before the comma.
        const std::string row =
            "<set date=\"2026120" + std::to_string(i + 1) + "\" value=\"" + std::to_string(values[i]) + ",0\"/>";
        // Widening char by char is right only while the row is plain ASCII.
        xml += std::u16string(row.begin(), row.end());
    }
    xml += u"</chart>";
    std::string bytes = "\xFF\xFE";
    for (char16_t c : xml) {
        // Low byte first, to match the FF FE mark: U+6536 goes out as 36 65.
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

using EChartsPage = GtkFixture;

TEST_F(EChartsPage, DrawsALineChartFromAUtf16ChartFileWithTheNetworkOff)
{
    PageFolder pages;
    const std::string js = GbkToUtf8(pages.Gbk()) + "js/";
    std::filesystem::create_directories(js);
    std::filesystem::copy_file(std::string(VELMORA_PAGE_JS_DIR) + "/echarts.min.js", js + "echarts.min.js");
    const std::string data = GbkToUtf8(pages.Gbk()) + "../../data/";
    std::filesystem::create_directories(data);
    std::ofstream(data + "breakline.xml", std::ios::binary) << ChartFileUtf16Le();
    const std::string page = pages.Write("chart.html", kChartPage);

    std::vector<std::string> foreign;
    backend->RequestObserverForTests = [&](const std::string& uri) {
        // rfind with position 0 matches only at the start, so this is a prefix test.
        if (uri.rfind("file:", 0) != 0 && uri.rfind("about:", 0) != 0 && uri.rfind("data:", 0) != 0)
            foreign.push_back(uri);
    };

    TForm form;
    form.SetBounds(0, 0, 620, 360);
    TCppWebBrowser browser(&form);
    browser.SetAlign(alClient);
    form.Show();
    bool complete = false;
    // Set before Navigate, so that the completion cannot come unnoticed.
    browser.View().OnDocumentComplete = [&](TWebView*, const std::string&) { complete = true; };
    ASSERT_TRUE(browser.Navigate(page));
    ASSERT_TRUE(PumpUntil([&] { return complete; }));
    std::string state;
    // The document can be complete before the chart file has arrived, so the state is polled.
    // Failures change the text too, which ends the wait and puts the page's error into the
    // comparison below.
    ASSERT_TRUE(PumpUntil([&] {
        state = browser.View().GetElementValue("state", true);
        return state != "waiting";
    })) << state;
    EXPECT_EQ(state, "drawn 6 1") << "six points on one canvas";

    const std::string shot = ArtefactPath("echarts-line-chart.png");
    ASSERT_TRUE(SaveWebViewSnapshot(browser.View(), shot, 10000));
    TBitmap image;
    ASSERT_TRUE(image.LoadFromFile(shot));
    int red = 0;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const TColor c = image.GetPixel(x, y);
            // Counts nearly pure red only: an edge pixel blended half with white, about (255, 128,
            // 128), is left out. At 4 pixels wide, some 75 pixels of line make 300.
            red += GetRValue(c) > 200 && GetGValue(c) < 80 && GetBValue(c) < 80;
        }
    EXPECT_GT(red, 300) << "the red line is drawn";
    // The observer holds a reference to the local foreign, so it is removed before that goes.
    backend->RequestObserverForTests = nullptr;
    // The message is evaluated only on failure, so front() is never called on an empty list.
    EXPECT_TRUE(foreign.empty()) << foreign.front();
}
#endif

}  // namespace
