/*
 * Turns the goods table into a JavaScript array and saves it, on the caller's thread or on a
 * worker. Write leaves one job in a single slot and wakes Loop, which builds, saves, queues the
 * result and posts; OnFinished then runs the completion on the main thread. A serial follows each
 * job: the worker drops the job once m_Wanted differs, and OnFinished ignores a result that is not
 * the latest Write's.
 */
#include "shell/StockListScript.h"

#include <string_view>
#include <utility>
#include <vector>

#include "libs/qcommon/CCommonHelper.h"
#include "marketdata/Globalvar.h"
#include "platform/Console.h"
#include "platform/EventLoop.h"
#include "platform/Files.h"
#include "platform/JsLiteral.h"
#include "platform/TextCodec.h"
#include "shell/CPyHelper.h"

namespace {

// Exactly three bytes are compared, so a prefix of any other length never matches, nor does a
// shorter code.
bool StartsWithAny(const AnsiString& code, std::initializer_list<std::string_view> prefixes)
{
    if (code.Length() < 3)
        return false;
    for (std::string_view p : prefixes)
        if (code.view().substr(0, 3) == p)
            return true;
    return false;
}

}  // namespace

std::string StockListScriptPath() { return ProgramPath("L2Data\\html\\js\\stockdata.js"); }

bool BuildStockList(CGlobalVar& model, std::string* script, const std::function<bool()>& stopped)
{
    std::vector<AnsiString> hanzi;
    std::vector<AnsiString> pinyinTable;
    model.GetPinyinSources(hanzi, pinyinTable);
    const CPyHelper py(hanzi);

    // The goods live as long as the model; their locks are taken after the
    // table's guard is given back, so no order between the two arises here.
    std::vector<CGoods*> goods;
    goods.reserve(static_cast<size_t>(model.GetGoodsCount()));
    model.ForEachGoods([&goods](CGoods& g) { goods.push_back(&g); });

    std::string text = "var EALists =[";
    // The header's sample entry for 600000 takes 38 bytes in GBK; longer texts only make the
    // string grow.
    text.reserve(goods.size() * 40);
    const std::size_t firstEntry = text.size();
    for (CGoods* g : goods) {
        if (stopped && stopped())
            return false;
        const AnsiString ownCode = g->GetCodeText();
        AnsiString name;
        bool otherMarket = false;
        {
            TCriticalSectionHolder hold(g->m_Lock);
            name = g->GetNameText();
            otherMarket = g->IsHK() || g->IsFutures();
        }
        const AnsiString initials = py.getHZHeadEx(name);

        if (g->IsIndex() || g->IsWarrant() || otherMarket || (g->IsThreeDecimalPrice() && !g->IsBond()))
            continue;
        // Pos counts from 1 and gives 0 for no match, so BK anywhere in the code, in either case,
        // drops the goods.
        if (ownCode.UpperCase().Pos("BK") > 0)
            continue;
        const AnsiString code = model.GetCodeText(ownCode);
        if (StartsWithAny(code, {"360", "362", "365", "010", "019", "020", "203"}))
            continue;
        if (StartsWithAny(code.Trim(), {"162", "150", "164", "165", "395", "875"})) {
            ConsoleWrite(
                "已过滤:" + ownCode.str() + "___" + code.str() + "___" + name.str() + "___" + initials.str() + "\n");
            continue;
        }
        // Lengths are in bytes: a name of one Chinese character has 2 in GBK and is dropped, one
        // of two has 4 and passes.
        if ((code.Length() != 6 && code.Length() != 7) || name.Length() <= 2 || initials.Length() <= 2)
            continue;
        {
            TCriticalSectionHolder hold(g->m_Lock);
            g->m_strPinyin = initials;
        }
        text += "{_C:\"";
        text += EscapeJsString(code.view());
        text += "\",_S:\"";
        text += EscapeJsString(initials.view());
        text += "\",_N:\"";
        text += EscapeJsString(name.view());
        text += "\"},";
    }
    // With no entry the last character is the opening bracket, which must stay to give an empty
    // array.
    if (text.size() > firstEntry)
        text.pop_back();  // the last entry's comma
    text += "];";
    *script = std::move(text);
    return true;
}

bool SaveStockList(const std::string& path, std::string script)
{
    try {
        CCommonHelper::SaveUnicode(path, std::move(script));
        return true;
    } catch (const FileCreateError& e) {
        ConsoleWriteError(std::string("stockdata.js: ") + e.what() + "\n");
    } catch (const TextConversionError& e) {
        ConsoleWriteError(std::string("stockdata.js: ") + e.what() + "\n");
    }
    return false;
}

bool WriteStockList(CGlobalVar& model, const std::string& path)
{
    std::string script;
    // Without a stopped callback the build cannot end early, so its result needs no check.
    BuildStockList(model, &script);
    return SaveStockList(path, std::move(script));
}

// ---- the writer ----

CStockListWriter::CStockListWriter()
{
    MAIN_THREAD_ONLY();
    m_Mailbox.Start();
}

CStockListWriter::~CStockListWriter() { Stop(); }

void CStockListWriter::Stop()
{
    MAIN_THREAD_ONLY();
    if (m_Mailbox.Stopped())
        return;
    m_Done = nullptr;
    m_Wanted = 0;
    // Joined before the clearing below, so the worker can add no result afterwards.
    m_Mailbox.Stop();
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Job.reset();
        m_Finished.clear();
    }
}

bool CStockListWriter::Write(CGlobalVar& model, std::string path, std::function<void(bool)> done)
{
    MAIN_THREAD_ONLY();
    if (m_Mailbox.Stopped())
        return false;
    const uint64_t serial = ++m_Serial;
    m_Done = std::move(done);
    // Set before the job is visible: a worker that took the job first would find the old serial
    // here and drop it.
    m_Wanted = serial;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        m_Job = TJob{&model, std::move(path), serial};
    }
    m_Mailbox.Wake();
    return true;
}

void CStockListWriter::Cancel()
{
    MAIN_THREAD_ONLY();
    m_Done = nullptr;
    // Serials start at 1, so 0 matches no job. A result already queued may still equal m_Serial;
    // the emptied m_Done keeps it unreported.
    m_Wanted = 0;
    std::lock_guard<std::mutex> hold(m_Lock);
    m_Job.reset();
}

int CStockListWriter::Loop()
{
    while (!m_Mailbox.Stopping()) {
        std::optional<TJob> job;
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            job = std::exchange(m_Job, std::nullopt);
        }
        if (!job) {
            m_Mailbox.Sleep();
            continue;
        }
        const uint64_t serial = job->serial;
        // Asked once more after the build, because a Cancel that comes after the last goods was
        // checked must still prevent the save.
        const auto givenUp = [this, serial] { return m_Mailbox.Stopping() || m_Wanted.load() != serial; };
        std::string script;
        // A write given up writes nothing: a later login's list, or none.
        if (!BuildStockList(*job->model, &script, givenUp) || givenUp())
            continue;
        const bool written = SaveStockList(job->path, std::move(script));
        if (written)
            m_WritesDone.fetch_add(1);
        {
            std::lock_guard<std::mutex> hold(m_Lock);
            m_Finished.emplace_back(serial, written);
        }
        m_Mailbox.Post();
    }
    return 0;
}

void CStockListWriter::OnFinished()
{
    MAIN_THREAD_ONLY();
    std::vector<std::pair<uint64_t, bool>> finished;
    {
        std::lock_guard<std::mutex> hold(m_Lock);
        finished.swap(m_Finished);
    }
    for (const auto& [serial, written] : finished) {
        // A write given up or replaced meanwhile tells no one.
        if (serial != m_Serial || !m_Done)
            continue;
        // Emptied before the call, so Busy is already false inside done, and a Write made from
        // there keeps its own completion.
        std::function<void(bool)> done = std::exchange(m_Done, nullptr);
        done(written);
    }
}
