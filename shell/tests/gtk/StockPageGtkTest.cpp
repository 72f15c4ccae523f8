// The stock page's contract with its page in a real browser view: every
// function of VelGgxq.html called with empty, null and filled texts, the
// minute chart and the K-line drawn from chart files in the builders' form
// (UTF-16LE with a mark, CR LF), an empty chart for null and for a file that
// is missing, each command the page sends as the form receives it, and no
// script error anywhere (a test-only user script records every error of the
// page, and each call runs inside a catch that reports to it). Each chart,
// empty and filled, is photographed in each skin for the developer to look
// at.

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "pages/StockPage.h"
#include "pages/tests/ChartFixtures.h"
#include "platform/Files.h"
#include "platform/JsLiteral.h"
#include "platform/TextCodec.h"
#include "platform/desktop/Forms.h"
#include "platform/desktop/tests/gtk/GtkTestSupport.h"
#include "webforms/PageFolder.h"
#include "webforms/PageHelpers.h"
#include "shell/tests/gtk/ProgramFolderFixture.h"
#include "shell/tests/gtk/ScreenSupport.h"

namespace fs = std::filesystem;

namespace {

// Loaded into every document before its own scripts: keeps the page's
// errors, and the ones the test's calls catch, in a hidden field.
const char* const kErrorRecorder = R"(
(function () {
  var errors = [];
  function field() {
    var f = document.getElementById('velTestErrors');
    if (!f && document.body) {
      f = document.createElement('input');
      f.type = 'hidden';
      f.id = 'velTestErrors';
      document.body.appendChild(f);
    }
    return f;
  }
  window.velTestError = function (text) {
    errors.push(String(text));
    var f = field();
    if (f) { f.value = errors.join(' | '); }
  };
  window.addEventListener('error', function (e) {
    if (e instanceof ErrorEvent) {
      window.velTestError((e.message || 'error') + ' @' + (e.filename || '') + ':' + (e.lineno || 0));
    }
  });
  window.addEventListener('unhandledrejection', function (e) { window.velTestError('rejection ' + e.reason); });
  document.addEventListener('DOMContentLoaded', function () {
    var f = field();
    if (f) { f.value = errors.join(' | '); }
  });
}());
)";

// Walks the widget tree below widget and puts kErrorRecorder into each browser view it finds. A
// user script takes part only in documents that begin loading after it was added, so SetUp calls
// this before FormCreate.
void AddRecorder(GtkWidget* widget)
{
    if (WEBKIT_IS_WEB_VIEW(widget)) {
        WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(WEBKIT_WEB_VIEW(widget));
        // The recorder is bound to the top frame and to document start, so its error listener is
        // in place before the page's own scripts run. An error thrown while they load is kept in
        // the array until there is a body to hold the hidden field.
        WebKitUserScript* script = webkit_user_script_new(kErrorRecorder, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        // Clearing first makes the recorder the one user script of this manager, so a second visit
        // to the same view does not record each error twice. It would also drop any other user
        // script the manager held.
        webkit_user_content_manager_remove_all_scripts(manager);
        webkit_user_content_manager_add_script(manager, script);
        // The manager holds its own reference to the script, so the one from
        // webkit_user_script_new is given back here.
        webkit_user_script_unref(script);
    }
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c != nullptr; c = c->next)
            AddRecorder(GTK_WIDGET(c->data));
        // gtk_container_get_children hands over the list but not the widgets, so the list alone is
        // freed.
        g_list_free(children);
    }
}

// A chart file as the builders write it (the test's texts are GBK): FF FE,
// UTF-16LE, CR LF.
std::string ChartFile(const std::string& utf8)
{
    std::string crlf;
    // The scan goes byte by byte, which is sound for GBK: the second byte of a character starts at
    // 0x40, so a 0x0A is a real line end. The input must hold bare LF, since a CR already there
    // would be doubled.
    for (char c : utf8) {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    // The mark is put in front as two raw bytes after the conversion, so it is not itself
    // converted.
    return "\xFF\xFE" + Utf16ToLeBytes(GbkToUtf16(crlf));
}

// Builds a part of a trading day, so the page must leave the remaining minutes blank. The figures
// come from a formula over n and are the same at each run, which lets the tests state exact
// tooltip texts.
std::string MinuteChart()
{
    // Every minute of the morning and the first hour of the afternoon.
    std::vector<int> times;
    // Counts in hhmm form and drops what is no clock time, such as 1060. Kept are 09:30 to 11:30,
    // 121 minutes, and 13:01 to 14:00, 60 minutes: 181 rows. 13:00 itself is left out by t > 1300.
    for (int t = 930; t <= 1400; ++t)
        if (t % 100 < 60 && (t <= 1130 || t > 1300))
            times.push_back(t);
    std::string rows;
    int n = 0;
    double average = 10.20;
    for (int t : times) {
        const double price = 10.2 + 0.25 * std::sin(n / 25.0) + 0.05 * std::sin(n / 3.0);
        // A running average that moves a tenth of the way to each new price. At n = 1 the price is
        // 10.226 and the average 10.203, written as 10.23 and 10.20.
        average += (price - average) * 0.1;
        // The extra volume of the opening shrinks by 600 a minute and ends at n = 30, before it
        // could turn negative. At n = 1 the sum is 12000 + 900 + 19400 = 32300, which the tooltip
        // shows as 3.23万.
        const double volume = 12000 + 900 * (n % 13) + (n < 30 ? 20000 - 600 * n : 0);
        char line[200];
        std::snprintf(line, sizeof line, "\t\t<set date=\"20240105%04d\" value=\"10.1,10.6,9.95,%.2f,%.0f,%.2f\" />\n", t,
            price, volume, average);
        rows += line;
        ++n;
    }
    // The values of each row follow the order of LName, and INUM is the number of rows written.
    // preClose and operateInfo are the two prices the tests look for as marked lines, 10.2 and
    // 10.15.
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
           "<chart frequence=\"Minute\" caption=\"600000 浦发银行\" preClose=\"10.20\" latestDate=\"20240105\" "
           "market=\"CN\" priceChartType=\"Line\" stockCode=\"600000\" horPLineExpandScale=\"0\" "
           "operateInfo=\"0,10.150\" operateTipInfo=\"建议:10.150 以下买入 1000股\">\n"
           "\t<dataset LDATE=\"20240105\" INUM=\"" +
        std::to_string(n) + "\" LName=\"开,高,低,价,量,均\">\n" + rows + "\t</dataset>\n</chart>\n";
}

// Builds 25 daily bars, each opening at the close before it. As in MinuteChart the figures are
// fixed by formula, so a change here also changes the candle and tooltip texts that the tests
// expect.
std::string DayChart()
{
    std::string rows;
    double close = 9.5;
    const int days[] = {20231201, 20231204, 20231205, 20231206, 20231207, 20231208, 20231211, 20231212, 20231213,
        20231214, 20231215, 20231218, 20231219, 20231220, 20231221, 20231222, 20231225, 20231226, 20231227, 20231228,
        20231229, 20240102, 20240103, 20240104, 20240105};
    int i = 0;
    for (int d : days) {
        const double open = close;
        // The step runs through -2, 0, 2, -1, 1 times 0.08 and adds up to nothing over five days,
        // so the close keeps coming back to 9.50. The set holds falling, flat and rising candles.
        close = open + ((i * 7) % 5 - 2) * 0.08;
        char line[220];
        // The file's order is open, high, low, close, volume, amount. The first day opens at 9.50
        // and closes at 9.34, so its high is 9.50 + 0.12 = 9.62 and its low 9.34 - 0.10 = 9.24.
        // The four zeros after the day fill the place of the minute.
        std::snprintf(line, sizeof line, "\t\t<set date=\"%d0000\" value=\"%.2f,%.2f,%.2f,%.2f,%d,%d\" />\n", d, open,
            std::max(open, close) + 0.12, std::min(open, close) - 0.1, close, 3000000 + 150000 * (i % 6),
            30000000 + 1700000 * (i % 6));
        rows += line;
        ++i;
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n"
           "<chart frequence=\"Day\" caption=\"600000 浦发银行\" preClose=\"0.00\" latestDate=\"0\" market=\"CN\" "
           "priceChartType=\"CandleStick\" stockCode=\"600000\" horPLineExpandScale=\"0\">\n"
           "\t<dataset LDATE=\"0\" INUM=\"" +
        std::to_string(i) + "\" LName=\"开,高,低,价,量,额\">\n" + rows + "\t</dataset>\n</chart>\n";
}

// The stock page, with the commands it receives recorded and not acted on.
class ContractPage : public TfrmStockPageDialog {
public:
    // Kept in order of arrival; CommandOf waits for this to grow and then reads the last entry.
    std::vector<std::string> commands;

protected:
    void ExecuteCommand(const AnsiString& command) override { commands.push_back(command.str()); }
};

// The quote row: the 42 texts of the stock-detail row.
const char* const kQuoteRow =
    "PUFA BANK,600000,浦发银行,10.10,10.20,10.60,9.95,0.52%,+2.45%,7.20,6.37%,123.4万,13.1亿,60.1万,63.3万,"
    "10.49,120,10.48,88,10.47,35,10.46,12,10.45,230,10.45,15,10.44,320,10.43,66,10.42,18,10.41,9,10.40,40,"
    "1.23,11.22,9.18,+0.25,293.5亿";

// Three rows for the list, pasted into scripts as a bare array and not as a quoted string. The
// middle one has a price of \"--\" and empty changes, so the list must also take a stock without a
// quote. The click test relies on 600036 being the third.
const char* const kPositions =
    "[{\"_C\":\"600000\",\"_N\":\"\\u6d66\\u53d1\\u94f6\\u884c\",\"_SPJ\":\"10.45\",\"_LJZF\":\"+2.45%\","
    "\"_SY\":\"+4.50%\",\"_F\":\"1\"},{\"_C\":\"000002\",\"_N\":\"\\u4e07  \\u79d1A\",\"_SPJ\":\"--\","
    "\"_LJZF\":\"\",\"_SY\":\"\",\"_F\":\"0\"},{\"_C\":\"600036\",\"_N\":\"\\u62db\\u5546\\u94f6\\u884c\","
    "\"_SPJ\":\"30.12\",\"_LJZF\":\"-1.05%\",\"_SY\":\"-0.40%\",\"_F\":\"0\"}]";
// Two rows against the three of kPositions, so that the row count alone tells which of the two
// lists is shown.
const char* const kNames = "[{\"_C\":\"600000\",\"_N\":\"\\u6d66\\u53d1\\u94f6\\u884c\"},{\"_C\":\"600519\",\"_N\":"
                           "\"\\u8d35\\u5dde\\u8305\\u53f0\"}]";
const char* const kAdvice = "[{\"_C\":\"600000\",\"_D\":\"20240105\",\"_F\":\"0\",\"_JYCW\":\"1000\",\"_JYMRJ\":"
                            "\"10.15\",\"_N\":\"x\"},{\"_C\":\"600000\",\"_D\":\"20240104\",\"_F\":\"1\",\"_JYCW\":"
                            "\"500\",\"_JYMRJ\":\"10.80\",\"_N\":\"x\"}]";
// The link's href is itself a command, which the click test expects to receive as it stands. The
// escaped angle brackets must come out as characters of the headline and not as a tag.
const char* const kCompanyNews = "[{\"_C\":\"<a href='$NEWS_102_41'>600000 \\u6d66\\u53d1\\u94f6\\u884c "
                                 "\\u4e09\\u5b63\\u62a5 &lt;\\u8981\\u70b9&gt;</a>\",\"_ID\":\"41\",\"_T\":\"\"}]";

// The quote row of kQuoteRow with another last price and change.
std::string QuoteRow(const std::string& last, const std::string& change)
{
    // Splits at every comma, which works because no field of kQuoteRow holds one. The loop leaves
    // the text after the last comma in row, so that piece is added after it, making 42.
    std::vector<std::string> f;
    std::string row = kQuoteRow;
    for (std::size_t at; (at = row.find(',')) != std::string::npos; row.erase(0, at + 1))
        f.push_back(row.substr(0, at));
    f.push_back(row);
    // Counted from 0, field 25 is the last price, 10.45 in kQuoteRow, and field 8 the change,
    // +2.45%. The same price also stands in field 23 as the first ask, so a search for the text
    // would hit the wrong place.
    f[25] = last;
    f[8] = change;
    std::string out;
    for (const std::string& piece : f)
        out += (out.empty() ? "" : ",") + piece;
    return out;
}

// The model portfolio as the form hands it to the list: goods ids beside
// their display codes, at the prices of the moment.
std::string ListPositions(const char* pufa, const char* pufaChange, const char* gree, const char* greeChange)
{
    // The arguments go into the script unescaped, so they must be plain figures without quotes or
    // backslashes. The second row has an id, 1000651, that differs from its display code, 000651,
    // so a mix-up of the two shows.
    return std::string("[{\"_C\":\"600000\",\"_DM\":\"600000\",\"_N\":\"\\u6d66\\u53d1\\u94f6\\u884c\",") +
        "\"_SPJ\":\"" + pufa + "\",\"_LJZF\":\"" + pufaChange + "\"},{\"_C\":\"1000651\",\"_DM\":\"000651\"," +
        "\"_N\":\"\\u683c\\u529b\\u7535\\u5668\",\"_SPJ\":\"" + gree + "\",\"_LJZF\":\"" + greeChange + "\"}]";
}
const char* const kListNames = "[{\"_C\":\"1000651\",\"_DM\":\"000651\",\"_N\":\"\\u683c\\u529b\\u7535\\u5668\"}]";

// Opens the stock page once for each test, over chart files written beforehand, and gives the
// tests their ways into it: Run and Chart send scripts, Probe, Text and Errors read back,
// CommandOf catches what the page sends. The helpers that assert end only themselves on a fatal
// failure, so a test wraps Chart and Shoot in ASSERT_NO_FATAL_FAILURE to stop there too.
struct StockPageContract : PageKitFixture {
    void SetUp() override
    {
        // A skip in the base returns from the base alone, so it is asked for again here before
        // anything is built on the folder.
        PageKitFixture::SetUp();
        if (IsSkipped())
            return;
        // Replaces whatever the page kit brought under this name. The stream is a temporary, so
        // the file is closed at the end of the statement, well before the page loads it.
        std::ofstream(kit / "js/JVelConfig.js", std::ios::binary)
            << "\xFF\xFE" + Utf16ToLeBytes(GbkToUtf16("var currskin  = 'black';\nvar currtitle = '黑色';"));
        // The data folder lies beside L2Data in the program's folder. Seen from the page in
        // L2Data/html/ that is ../../data/, the form of path the tests hand to the page.
        const fs::path data = fs::path(GbkToUtf8(root)) / "data";
        fs::create_directories(data / "minute/20240105");
        fs::create_directories(data / "day");
        std::ofstream(data / "minute/20240105/minute600000.xml", std::ios::binary) << ChartFile(MinuteChart());
        std::ofstream(data / "day/day600000.xml", std::ios::binary) << ChartFile(DayChart());

        form = std::make_unique<ContractPage>();
        // The main window's content area.
        form->SetBounds(40, 40, 1070, 468);
        // The order from here on matters: the window is shown, the recorder is added to the views
        // in the top-level windows, and only then does FormCreate run. With the recorder added
        // after the load, errors of the page's start would be missed.
        form->Show();
        GList* windows = gtk_window_list_toplevels();
        for (GList* w = windows; w != nullptr; w = w->next)
            AddRecorder(GTK_WIDGET(w->data));
        g_list_free(windows);
        form->FormCreate();
        // The end of loading and the first drawing are waited for one after the other, because the
        // page may still be drawing when the load is over.
        ASSERT_TRUE(PumpUntil([this] { return !form->PageControl.Loading; }));
        ASSERT_TRUE(PumpUntil([this] { return form->ElementValue("ggChartDone") != ""; }))
            << "the page draws its empty chart as it loads";
        // A field the probes write into.
        Run("var p = document.createElement('input'); p.type = 'hidden'; p.id = 'probe'; document.body.appendChild(p);");
    }
    void TearDown() override
    {
        // The form goes while the program's folder is still set. After a skipped SetUp there is no
        // form, and reset does nothing.
        form.reset();
        PageKitFixture::TearDown();
    }
    // Runs script in the page; an exception it throws is the page's error.
    void Run(const std::string& script)
    {
        // The script goes in twice, once as code and once escaped as the label of its error. An
        // exception therefore does not fail the test here; it shows when the test compares
        // Errors() with the empty text.
        ASSERT_EQ(form->RunScript("try {" + script + "} catch (e) { velTestError('" + EscapeJs(script) +
                      ": ' + e.message); }"),
            1);
    }
    static std::string EscapeJs(const std::string& text) { return EscapeJsString(text); }
    // The errors add up for as long as the document lives and are not cleared between checks, so a
    // check inside a loop also reports what earlier rounds left.
    std::string Errors() { return form->ElementValue("velTestErrors").str(); }
    // What expression evaluates to in the page, as text.
    std::string Probe(const std::string& expression)
    {
        // String() turns each result into text, so tests compare with \"true\" or \"3\". If the
        // expression throws, the assignment does not take place: the field keeps the text of the
        // probe before, and the exception goes to Errors().
        Run("document.getElementById('probe').value = String(" + expression + ");");
        return form->ElementValue("probe").str();
    }
    std::string Text(const std::string& id) { return form->ElementValue(id, true).str(); }
    // Runs a chart hand-over and waits until its chart is drawn.
    void Chart(const std::string& script)
    {
        // Read before the script runs, so that a chart drawn at once is not missed. The wait is
        // for a change, not for a certain value, which works for empty charts as well, since the
        // page marks those as drawn too.
        const std::string before = form->ElementValue("ggChartDone").str();
        Run(script);
        ASSERT_TRUE(PumpUntil([&] { return form->ElementValue("ggChartDone") != before; })) << script;
    }
    static std::string Record(const char* title, const std::string& path)
    {
        // An array of one record, laid out over several lines and used as a bare literal. Title
        // and path are not escaped, so paths need forward slashes.
        return "[\n   {\n      \"_D\" : \"" + path + "\",\n      \"_F\" : \"0\",\n      \"_T\" : \"" + title +
            "\"\n   }\n]\n";
    }
    void Shoot(const std::string& name)
    {
        // A script's effect reaches the screen only with the next drawing, so the snapshot waits
        // for one.
        WaitForPaint();
        ASSERT_TRUE(SaveWebViewSnapshot(form->webBrowser->View(), ArtefactPath("stockpage-" + name + ".png"), 10000));
    }
    void Skin(const char* id, const char* title)
    {
        // The old chart is let go before the style changes, and no new one is asked for. A test
        // that wants a chart in its photograph hands it over again after Skin.
        Run(std::string("freeChartGGXQ();SetStyle('") + id + "','" + title + "','VelGgxq.html');");
    }
    // The command the page sends when script runs.
    std::string CommandOf(const std::string& script)
    {
        // The count is compared and not the text, so the same command sent twice in a row is still
        // noticed.
        const std::size_t before = form->commands.size();
        Run(script);
        if (!PumpUntil([&] { return form->commands.size() > before; }))
            return "(none)";
        // Reached only when a command has arrived, so back() has an element to return. If the
        // script caused several before the wait ended, this is the last of them.
        return form->commands.back();
    }

    // Empty until SetUp has got past the skip check.
    std::unique_ptr<ContractPage> form;
};

// Goes from nothing to full: first each function gets an empty text and null, then the same page
// is filled and read back part by part. Doing both in one page also shows that the empty calls
// leave it fit for use.
TEST_F(StockPageContract, EveryFunctionTakesEmptyNullAndFilledTexts)
{
    // Empty, then null: each part shows its empty state.
    for (const char* none : {"''", "null"}) {
        // The two texts are JavaScript source, so '' arrives as an empty string and null as null.
        const std::string n = none;
        Run("LoadZhListData(" + n + "," + n + ",'lszh');");
        Run("SetLastSelected(" + n + ");");
        Run("LoadGgxqInfo(" + n + ");");
        Run("LoadCompanyNews(" + n + ");LoadZHDetail(" + n + ");SetXGBGScroll();");
        Run("SetLastSelectedNews(" + n + ");");
        Run("LoadCpclDetailZHData(" + n + ");");
        // Without an argument the function sees undefined, a third kind of nothing beside '' and
        // null.
        Run("LoadCpclDetailZHData();");
        Run("SetCurrFlashType(" + n + ");");
        ASSERT_NO_FATAL_FAILURE(Chart("InitFlashData(" + n + ")"));
        ASSERT_NO_FATAL_FAILURE(Chart("RefreshFlashData(" + n + ")"));
        // The second call finds the chart already freed and must take that without an error.
        Run("freeChartGGXQ();freeChartGGXQ();");
        EXPECT_EQ(Text("ggName"), "--") << n;
        // An empty inline display means the page is not hiding the hint for an empty list.
        EXPECT_EQ(Probe("document.getElementById('ggListEmpty').style.display"), "") << n;
        EXPECT_EQ(Probe("document.getElementById('ggNewsEmpty').style.display"), "") << n;
        EXPECT_EQ(Probe("document.getElementById('ggAdviceEmpty').style.display"), "") << n;
        // Checked within the loop so that the message names the kind of empty text that caused the
        // error.
        EXPECT_EQ(Errors(), "") << n;
    }
    // The loop ended by freeing the chart, so the empty one is drawn again for the photograph.
    ASSERT_NO_FATAL_FAILURE(Chart("InitFlashData(null)"));
    ASSERT_NO_FATAL_FAILURE(Shoot("blank-black"));

    Run(std::string("LoadZhListData(") + kPositions + "," + kNames + ",'lszh');");
    Run("SetLastSelected('600036');");
    EXPECT_EQ(Probe("document.querySelectorAll('#ggListRows li').length"), "3");
    // The selection is looked up by class, so this also shows that the code on the selected row is
    // the one asked for.
    EXPECT_EQ(Probe("document.querySelector('#ggListRows li.vel-selected').getAttribute('data-code')"), "600036");
    EXPECT_NE(Text("ggListRows").find("浦发银行"), std::string::npos) << "\\u-escaped names read as the same text";
    // The same data with the other key: the rows now come from kNames, so there are two in place
    // of three.
    Run(std::string("LoadZhListData(") + kPositions + "," + kNames + ",'lstj');");
    EXPECT_EQ(Probe("document.querySelectorAll('#ggListRows li').length"), "2") << "lstj: the recommended names";
    EXPECT_NE(Text("ggListRows").find("贵州茅台"), std::string::npos);

    Run(std::string("LoadGgxqInfo('") + EscapeJs(kQuoteRow) + "');");
    EXPECT_EQ(Text("ggName"), "浦发银行");
    EXPECT_EQ(Text("ggCode"), "600000");
    EXPECT_EQ(Text("ggLast"), "10.45");
    EXPECT_NE(Text("ggBook").find("卖五"), std::string::npos);
    // The rows run from ask 5 down to ask 1, then from bid 1 to bid 5. Ask 1 is therefore row 4,
    // bid 1 row 5, and the volume of bid 5, the 40 of the quote row, stands in row 9.
    EXPECT_EQ(Probe("document.querySelectorAll('#ggBook tr').length"), "10") << "five asks and five bids";
    EXPECT_EQ(Probe("document.querySelectorAll('#ggBook tr')[4].cells[1].textContent"), "10.45") << "ask 1";
    EXPECT_EQ(Probe("document.querySelectorAll('#ggBook tr')[5].cells[1].textContent"), "10.44") << "bid 1";
    EXPECT_EQ(Probe("document.querySelectorAll('#ggBook tr')[9].cells[2].textContent"), "40") << "bid 5 volume";
    EXPECT_NE(Text("ggStats").find("293.5亿"), std::string::npos);
    // The price-earnings ratio's quarter mark reads as the report's name.
    const struct {
        const char* ratio;
        const char* value;
        const char* report;
    } ratios[] = {
        {"18.29④", "18.29", "年报"}, {"7.20①", "7.20", "一季报"}, {"-3.05②", "-3.05", "中报"},
        {"12.00③", "12.00", "三季报"}, {"7.20", "7.20", ""}, {"--", "--", ""},
    };
    std::string row = kQuoteRow;
    // The commas on both sides make this match a whole field and not part of another number.
    const std::size_t at = row.find(",7.20,");
    ASSERT_NE(at, std::string::npos);
    for (const auto& r : ratios) {
        // at + 1 keeps the comma in front, and at + 5 starts at the comma behind, since \"7.20\"
        // is four characters long. Only the ratio is exchanged and the other 41 fields stay.
        Run("LoadGgxqInfo('" + EscapeJs(row.substr(0, at + 1) + r.ratio + row.substr(at + 5)) + "');");
        const std::string cell = "document.querySelectorAll('#ggStats div')[11]";
        EXPECT_EQ(Probe(cell + ".querySelector('span').textContent"), "市盈率");
        // firstChild is the bare number; the text of the whole element would also include the
        // report's name in its sup.
        EXPECT_EQ(Probe(cell + ".querySelector('b').firstChild.textContent"), r.value) << r.ratio;
        EXPECT_EQ(Probe("(" + cell + ".querySelector('sup') || {textContent: ''}).textContent"), r.report) << r.ratio;
    }
    // An English name with commas and quotes keeps the fields in place.
    Run("LoadGgxqInfo('A, B \\'C\\'" + EscapeJs(std::string(kQuoteRow).substr(9)) + "');");
    // \"PUFA BANK\" is nine characters, so substr(9) starts at the comma after it. With the comma
    // in the new name the row splits into 43 pieces, and the page must still find each field.
    EXPECT_EQ(Text("ggEnglish"), "A, B 'C'");
    EXPECT_EQ(Text("ggName"), "浦发银行");

    Run(std::string("LoadCpclDetailZHData(") + kAdvice + ");");
    EXPECT_EQ(Probe("document.querySelectorAll('#ggAdviceRows tr').length"), "2");
    // The date 20240105 of the first record is shown with dashes.
    EXPECT_NE(Text("ggAdviceRows").find("2024-01-05"), std::string::npos);
    EXPECT_NE(Text("ggAdviceRows").find("卖出"), std::string::npos);

    Run(std::string("LoadCompanyNews(") + kCompanyNews + ");");
    Run("LoadZHDetail('<p>第一段 \"引号\" 与 \\'单引号\\'</p>\\r\\n<p>第二段</p>'); SetXGBGScroll();");
    Run("SetLastSelectedNews('41');");
    // The &lt; and &gt; of the headline are read back as the characters themselves.
    EXPECT_NE(Text("ggNewsRows").find("三季报 <要点>"), std::string::npos);
    EXPECT_EQ(Probe("document.querySelector('#ggNewsRows li.vel-selected').getAttribute('data-id')"), "41");
    EXPECT_NE(Text("ggArticle").find("第二段"), std::string::npos);

    Run("SetCurrFlashType('BTN_DAY');");
    EXPECT_EQ(Probe("document.getElementById('ggTabDay').classList.contains('gg-on')"), "true");
    Run("SetCurrFlashType('BTN_MINUTE');");
    EXPECT_EQ(Probe("document.getElementById('ggTabMinute').classList.contains('gg-on')"), "true");
    EXPECT_EQ(Errors(), "");
}

TEST_F(StockPageContract, TheChartsDrawFromTheBuildersFilesInEachSkin)
{
    // The texts are loaded once, before the skins change, so the photographs of the later skins
    // also show that the page keeps its content through a change of style.
    Run(std::string("LoadZhListData(") + kPositions + "," + kNames + ",'lszh');SetLastSelected('600000');");
    Run(std::string("LoadGgxqInfo('") + EscapeJs(kQuoteRow) + "');");
    Run(std::string("LoadCpclDetailZHData(") + kAdvice + ");LoadCompanyNews(" + kCompanyNews + ");");
    Run("LoadZHDetail('<p>浦发银行发布三季度报告，营业收入稳中有升，资产质量保持稳定。</p>'); SetXGBGScroll();");
    const std::string minute = Record("即时", "../../data/minute/20240105/minute600000.xml");
    const std::string day = Record("日线", "../../data/day/day600000.xml");
    // getOption gives the merged state of the chart and lists its components as arrays, hence
    // xAxis[0] and tooltip[0]. As it is part of each probed expression, it is read afresh every
    // time.
    const std::string chart = "echarts.getInstanceByDom(document.getElementById('ggChart')).getOption()";

    struct {
        const char* id;
        const char* title;
    } skins[] = {{"black", "黑色"}, {"yellow", "黄色"}, {"lightgold", "浅金色"}};
    // In each skin the one page goes from minute chart to daily chart to a missing file to null,
    // so what an earlier chart leaves behind would show in the next.
    for (const auto& s : skins) {
        Skin(s.id, s.title);
        Run("SetCurrFlashType('BTN_MINUTE');");
        ASSERT_NO_FATAL_FAILURE(Chart("InitFlashData(" + minute + ")"));
        EXPECT_EQ(Probe(chart + ".series[0].type"), "line");
        // The axis covers the whole day whatever the file holds: 121 minutes from 09:30 to 11:30
        // and 120 from 13:01 to 15:00.
        EXPECT_EQ(Probe(chart + ".xAxis[0].data.length"), "241") << "the trading minutes of the day";
        // The 181 rows of MinuteChart; the 60 minutes from 14:01 to 15:00 stay null, so the line
        // ends there and does not fall to zero.
        EXPECT_EQ(Probe(chart + ".series[0].data.filter(function (v) { return v !== null; }).length"), "181");
        EXPECT_EQ(Probe(chart + ".series[0].markLine.data[0].yAxis"), "10.2") << "preClose";
        EXPECT_EQ(Probe(chart + ".series[0].markLine.data[1].yAxis"), "10.15") << "the advice line";
        EXPECT_EQ(Probe(chart + ".series[0].markLine.data[1].label.formatter"), "建议:10.150 以下买入 1000股");
        // toFixed takes away the rounding of the halved sum, which would otherwise make the
        // comparison of texts fragile.
        EXPECT_EQ(Probe("((" + chart + ".yAxis[0].min + " + chart + ".yAxis[0].max) / 2).toFixed(4)"), "10.2000")
            << "the scale is centred on preClose";
        // The right scale turns a price into its change from preClose: 10.302 against 10.2 is one
        // percent.
        EXPECT_EQ(Probe(chart + ".yAxis[1].axisLabel.formatter(10.2 * 1.01)"), "1.00%");
        // The scale's middle line, computed a hair below preClose, has no sign.
        EXPECT_EQ(Probe(chart + ".yAxis[1].axisLabel.formatter(10.2 - 1e-9)"), "0.00%");
        EXPECT_EQ(Probe(chart + ".yAxis[1].axisLabel.formatter(10.2 * 0.99)"), "-1.00%");
        // Index 1 is the row of 09:31. Its price 10.226 and average 10.203 are written to two
        // decimals, and its volume 32300 becomes 3.23万.
        EXPECT_EQ(Probe(chart + ".tooltip[0].formatter([{dataIndex: 1}])"),
            "09:31<br>开 10.10&nbsp;&nbsp;高 10.60<br>低 9.95&nbsp;&nbsp;价 10.23<br>量 3.23万&nbsp;&nbsp;均 10.20");
        ASSERT_NO_FATAL_FAILURE(Shoot(std::string("minute-") + s.id));

        Run("SetCurrFlashType('BTN_DAY');");
        ASSERT_NO_FATAL_FAILURE(Chart("RefreshFlashData(" + day + ")"));
        EXPECT_EQ(Probe(chart + ".series[0].type"), "candlestick");
        EXPECT_EQ(Probe(chart + ".series[0].data.length"), "25");
        // The chart library wants open, close, low, high, while the file has open, high, low,
        // close. These are the first day's figures of DayChart, so a mistake in the reordering
        // shows here.
        EXPECT_EQ(Probe(chart + ".series[0].data[0].join(',')"), "9.5,9.34,9.24,9.62") << "open, close, low, high";
        EXPECT_EQ(Probe(chart + ".series[1].data.length"), "25") << "volume under the candles";
        // The volume scale in the unit that keeps it short, without idle
        // decimals; an index's volume reaches 万亿.
        const struct {
            const char* value;
            const char* label;
        } volumes[] = {
            {"0", "0"}, {"3000", "3000"}, {"60000", "6万"}, {"600000", "60万"}, {"60000000", "6000万"},
            {"150000000", "1.5亿"}, {"123456789", "1.23亿"}, {"60000000000000", "60万亿"},
        };
        for (const auto& v : volumes)
            EXPECT_EQ(Probe(chart + ".yAxis[1].axisLabel.formatter(" + v.value + ")"), v.label) << v.value;
        // The tooltip keeps two decimals where the scale drops them: a volume of 3000000 reads
        // 300.00万 here.
        EXPECT_EQ(Probe(chart + ".tooltip[0].formatter([{dataIndex: 0}])"),
            "2023-12-01<br>开 9.50&nbsp;&nbsp;高 9.62<br>低 9.24&nbsp;&nbsp;价 9.34<br>量 300.00万&nbsp;&nbsp;额 3000.00万");
        ASSERT_NO_FATAL_FAILURE(Shoot(std::string("day-") + s.id));

        // A chart file that is missing, and no chart at all.
        ASSERT_NO_FATAL_FAILURE(Chart("RefreshFlashData(" + Record("日线", "../../data/day/day600001.xml") + ")"));
        // No series may be left, so the daily chart drawn just before has to be gone and not stay
        // on screen under the wrong stock.
        EXPECT_EQ(Probe(chart + ".series.length"), "0");
        ASSERT_NO_FATAL_FAILURE(Chart("InitFlashData(null)"));
        EXPECT_EQ(Probe(chart + ".series.length"), "0");
        ASSERT_NO_FATAL_FAILURE(Shoot(std::string("empty-") + s.id));
    }
    EXPECT_EQ(Errors(), "");
}

// One stock, one price on the page: the list's row of the stock in the
// header shows the header's price and change, and the other rows follow
// each quote the program hands over. Rows show display codes and send
// goods ids.
TEST_F(StockPageContract, TheListFollowsTheQuotesAsTheHeaderDoes)
{
    // Gives the JavaScript expression for a row, found by goods id, not the row itself; price and
    // change build on it and read the page anew at each call.
    auto row = [](const char* code) { return "document.querySelector('#ggListRows li[data-code=\"" + std::string(code) + "\"]')"; };
    auto price = [&](const char* code) { return Probe(row(code) + ".querySelector('.gg-list-quote b').textContent"); };
    auto change = [&](const char* code) { return Probe(row(code) + ".querySelector('.gg-list-quote i').textContent"); };

    Run("LoadZhListData(" + ListPositions("10.45", "+2.45%", "40.10", "+0.25%") + "," + kListNames + ",'lszh');");
    Run("LoadGgxqInfo('" + EscapeJs(QuoteRow("10.45", "+2.45%")) + "');SetLastSelected('600000');");
    EXPECT_EQ(Probe(row("1000651") + ".querySelector('.gg-list-name i').textContent"), "000651");
    EXPECT_EQ(price("600000"), "10.45");
    EXPECT_EQ(price("1000651"), "40.10");
    // Holds on to the row's element itself, so that a later check can tell an update in place from
    // a row built anew.
    Run("window.keptRow = " + row("1000651") + ";");

    // A quote: the list's prices, then the quote row, as the form sends them
    // at every push. The header's stock shows the header's figures.
    Run("UpdateZhListData(" + ListPositions("10.51", "+3.04%", "40.60", "+1.50%") + ");LoadGgxqInfo('" +
        EscapeJs(QuoteRow("10.52", "+3.14%")) + "');SetLastSelected('600000');");
    // The list was handed 10.51 and the header 10.52, different on purpose, to show which of the
    // two the row of the header's stock takes.
    EXPECT_EQ(Text("ggLast"), "10.52");
    EXPECT_EQ(price("600000"), Text("ggLast"));
    EXPECT_EQ(change("600000"), "+3.14%");
    // This stock is not in the header, so it shows the list's own figure.
    EXPECT_EQ(price("1000651"), "40.60");
    EXPECT_EQ(change("1000651"), "+1.50%");
    EXPECT_EQ(Probe(row("1000651") + ".querySelector('.gg-list-quote b').className"), "vel-num vel-up");
    EXPECT_EQ(Probe("window.keptRow.isConnected"), "true") << "a click begun on a row before a quote still lands";

    // The other list stays chosen while quotes arrive; back on the
    // portfolio, the latest prices.
    Run("document.querySelector('#ggList .gg-tab[data-key=\"lstj\"]').click();");
    Run("UpdateZhListData(" + ListPositions("10.40", "+1.96%", "39.90", "-0.25%") + ");LoadGgxqInfo('" +
        EscapeJs(QuoteRow("10.40", "+1.96%")) + "');");
    EXPECT_EQ(Probe("document.querySelectorAll('#ggListRows .vel-tag').length"), "1") << "the recommended names";
    EXPECT_EQ(Probe(row("1000651") + ".querySelector('.gg-list-name i').textContent"), "000651");
    Run("document.querySelector('#ggList .gg-tab[data-key=\"lszh\"]').click();");
    // These prices were handed over while the other list was showing, so the page must have kept
    // them for the portfolio.
    EXPECT_EQ(price("600000"), "10.40");
    EXPECT_EQ(change("1000651"), "-0.25%");
    EXPECT_EQ(Probe(row("1000651") + ".querySelector('.gg-list-quote b').className"), "vel-num vel-down");

    // Another stock in the header: its row follows the header, the one
    // shown before its own figures.
    Run("LoadGgxqInfo('" + EscapeJs(QuoteRow("40.00", "-0.50%").replace(10, 15, "000651,格力电器")) +
        "');SetLastSelected('1000651');");
    // replace(10, 15, ...) starts after \"PUFA BANK,\" and covers \"600000,\" and the eight GBK
    // bytes of the name, 7 + 8 = 15. The list last said 39.90 for this stock, so the 40.00 comes
    // from the header, matched through the display code.
    EXPECT_EQ(price("1000651"), "40.00");
    // No longer in the header, this row shows the list's figure again.
    EXPECT_EQ(price("600000"), "10.40");
    EXPECT_EQ(CommandOf(row("1000651") + ".click();"), "$FUN_STOCKINFO1000651");
    for (const char* skin : {"black", "yellow", "lightgold"}) {
        Skin(skin, "");
        ASSERT_NO_FATAL_FAILURE(Shoot(std::string("list-") + skin));
    }
    EXPECT_EQ(Errors(), "");
}

// The crosshair labels each scale in the scale's own terms: prices with the
// goods' decimals (three for a fund), the change in percent, the volume in
// its unit; the tooltip likewise. Photographed with the crosshair out.
TEST_F(StockPageContract, TheCrosshairShowsPricesWithTheGoodsDecimals)
{
    const fs::path data = fs::path(GbkToUtf8(root)) / "data";
    // The same chart under another code, so the number of decimals can depend on nothing but the
    // goods.
    std::string fund = MinuteChart();
    // The loop ends because the new code does not contain the old one.
    for (std::size_t at; (at = fund.find("600000")) != std::string::npos;)
        fund.replace(at, 6, "510050");
    std::ofstream(data / "minute/20240105/minute510050.xml", std::ios::binary) << ChartFile(fund);
    const std::string chart = "echarts.getInstanceByDom(document.getElementById('ggChart')).getOption()";
    // The axes differ by chart: the minute chart has price, percent and volume as 0, 1 and 2, the
    // daily chart price and volume as 0 and 1.
    auto pointer = [&](int axis, const char* value) {
        return Probe(chart + ".yAxis[" + std::to_string(axis) + "].axisPointer.label.formatter({value: " + value + "})");
    };
    Run("SetCurrFlashType('BTN_MINUTE');");
    ASSERT_NO_FATAL_FAILURE(Chart("InitFlashData(" + Record("即时", "../../data/minute/20240105/minute600000.xml") + ")"));
    EXPECT_EQ(pointer(0, "226.87280470242467345"), "226.87");
    EXPECT_EQ(pointer(1, "10.2 * 1.01"), "1.00%");
    // The crosshair writes 6.00万 where the scale's own label for the same 60000 is 6万.
    EXPECT_EQ(pointer(2, "60000"), "6.00万");
    ASSERT_NO_FATAL_FAILURE(Chart("InitFlashData(" + Record("即时", "../../data/minute/20240105/minute510050.xml") + ")"));
    // The same value as for the stock above, now with three decimals.
    EXPECT_EQ(pointer(0, "226.87280470242467345"), "226.873");
    EXPECT_EQ(Probe(chart + ".yAxis[0].axisLabel.formatter(10.2)"), "10.200");
    EXPECT_EQ(Probe(chart + ".tooltip[0].formatter([{dataIndex: 1}])"),
        "09:31<br>开 10.100&nbsp;&nbsp;高 10.600<br>低 9.950&nbsp;&nbsp;价 10.230<br>量 3.23万&nbsp;&nbsp;均 10.200");
    Run("SetCurrFlashType('BTN_DAY');");
    ASSERT_NO_FATAL_FAILURE(Chart("RefreshFlashData(" + Record("日线", "../../data/day/day600000.xml") + ")"));
    EXPECT_EQ(pointer(0, "9.876543"), "9.88");
    EXPECT_EQ(pointer(1, "3150000"), "315.00万");

    Run(std::string("LoadGgxqInfo('") + EscapeJs(kQuoteRow) + "');");
    for (const char* skin : {"black", "yellow", "lightgold"}) {
        Skin(skin, "");
        Run("SetCurrFlashType('BTN_MINUTE');");
        ASSERT_NO_FATAL_FAILURE(
            Chart("InitFlashData(" + Record("即时", "../../data/minute/20240105/minute600000.xml") + ")"));
        // The pointer over a minute of the morning, as a mouse puts it.
        Run("var c = echarts.getInstanceByDom(document.getElementById('ggChart'));"
            "var at = c.convertToPixel({xAxisIndex: 0, yAxisIndex: 0}, ['10:30', 10.31]);"
            "c.dispatchAction({type: 'updateAxisPointer', currTrigger: 'mousemove', x: at[0], y: at[1]});");
        // The position was worked out from the time and price through convertToPixel, so the
        // crosshair stands at the same minute in each skin, whatever the chart's size.
        ASSERT_NO_FATAL_FAILURE(Shoot(std::string("crosshair-") + skin));
    }
    EXPECT_EQ(Errors(), "");
}

// Feeds the page with files from the real chart builders, so a change of their format that the
// hand-made files do not follow is noticed here.
TEST_F(StockPageContract, TheChartsDrawFromFilesTheBuildersWrote)
{
    // The files of the chart builders themselves, over the hand-made ones:
    // what the page reads is exactly what the program writes.
    CChartModel charts(root);
    const TChartFixtureFiles files = WriteChartFixtures(charts);
    ASSERT_FALSE(files.minute.empty());
    ASSERT_FALSE(files.day.empty());
    // Turns a full path into one seen from the page's folder by cutting off root. A path outside
    // root would give a wrong link, hence the check, which cannot be an ASSERT because the lambda
    // returns a value.
    auto relative = [this](const std::string& path) {
        EXPECT_EQ(path.rfind(root, 0), 0u) << path;
        return "../../" + path.substr(root.size());
    };
    const std::string chart = "echarts.getInstanceByDom(document.getElementById('ggChart')).getOption()";
    for (const char* skin : {"black", "lightgold"}) {
        Skin(skin, "");
        Run("SetCurrFlashType('BTN_MINUTE');");
        ASSERT_NO_FATAL_FAILURE(Chart("InitFlashData(" + Record("即时", relative(files.minute)) + ")"));
        EXPECT_EQ(Probe(chart + ".series[0].type"), "line");
        EXPECT_EQ(Probe(chart + ".xAxis[0].data.length"), "241");
        // One less than the 241 places of the axis, so a single minute stays blank.
        EXPECT_EQ(Probe(chart + ".series[0].data.filter(function (v) { return v !== null; }).length"), "240")
            << "every minute the builder wrote";
        EXPECT_EQ(Probe(chart + ".series[0].markLine.data[0].yAxis"), "10") << "the goods' previous close";
        ASSERT_NO_FATAL_FAILURE(Shoot(std::string("built-minute-") + skin));

        Run("SetCurrFlashType('BTN_DAY');");
        ASSERT_NO_FATAL_FAILURE(Chart("RefreshFlashData(" + Record("日线", relative(files.day)) + ")"));
        EXPECT_EQ(Probe(chart + ".series[0].type"), "candlestick");
        EXPECT_EQ(Probe(chart + ".series[0].data.length"), "60") << "every bar the builder wrote";
        EXPECT_EQ(Probe(chart + ".series[1].data.length"), "60");
        ASSERT_NO_FATAL_FAILURE(Shoot(std::string("built-day-") + skin));
    }
    EXPECT_EQ(Errors(), "");
}

// Tests the recorder itself: the other tests end by expecting no errors, which means something
// only if an error would be seen.
TEST_F(StockPageContract, TheRecorderSeesAnErrorOfThePageItself)
{
    // The timer makes the exception happen after Run's try block has ended, so only the recorder's
    // listener on the window can catch it.
    Run("setTimeout(function () { document.getElementById('noSuchElement').textContent = 'x'; }, 0);");
    EXPECT_TRUE(PumpUntil([this] { return Errors() != ""; })) << "a broken page would pass unseen";
}

TEST_F(StockPageContract, EachCommandReachesTheFormFromItsClick)
{
    Run(std::string("LoadZhListData(") + kPositions + "," + kNames + ",'lszh');SetLastSelected('600000');");
    Run(std::string("LoadCompanyNews(") + kCompanyNews + ");");
    // Index 2 is the third row of kPositions, and the command carries that row's code.
    EXPECT_EQ(CommandOf("document.querySelectorAll('#ggListRows li')[2].click();"), "$FUN_STOCKINFO600036");
    EXPECT_EQ(CommandOf("document.getElementById('ggTabDay').click();"), "$BTN_DAY");
    EXPECT_EQ(CommandOf("document.getElementById('ggTabMinute').click();"), "$BTN_MINUTE");
    // The command is the href of the link in kCompanyNews, unchanged.
    EXPECT_EQ(CommandOf("document.querySelector('#ggNewsRows a[href]').click();"), "$NEWS_102_41");
    EXPECT_EQ(CommandOf("document.querySelector('#ggNewsRows .gg-news-more').click();"), "$CONTENT_NEWS_600000|41");
    // The title is still the stock page's, so the clicks on links sent their commands without
    // leading the view to another document.
    EXPECT_EQ(form->webBrowser->View().Title(), "个股信息");
    EXPECT_EQ(Errors(), "");
}

}  // namespace
