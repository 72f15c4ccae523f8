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

bool WriteStockList(CGlobalVar& model, const std::string& path)
{
    MAIN_THREAD_ONLY();
    std::vector<AnsiString> hanzi;
    std::vector<AnsiString> pinyinTable;
    model.GetPinyinSources(hanzi, pinyinTable);
    const CPyHelper py(hanzi);

    // The goods live as long as the model; their locks are taken after the
    // table's guard is given back, so no order between the two arises here.
    std::vector<CGoods*> goods;
    goods.reserve(static_cast<size_t>(model.GetGoodsCount()));
    model.ForEachGoods([&goods](CGoods& g) { goods.push_back(&g); });

    std::string script = "var EALists =[";
    script.reserve(goods.size() * 40);
    const std::size_t firstEntry = script.size();
    for (CGoods* g : goods) {
        const AnsiString ownCode = g->GetCodeText();
        AnsiString name;
        {
            TCriticalSectionHolder hold(g->m_Lock);
            name = g->GetNameText();
        }
        const AnsiString initials = py.getHZHeadEx(name);

        if (g->IsIndex() || g->IsWarrant() || g->IsHK() || g->IsFutures() || (g->IsThreeDecimalPrice() && !g->IsBond()))
            continue;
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
        if ((code.Length() != 6 && code.Length() != 7) || name.Length() <= 2 || initials.Length() <= 2)
            continue;
        {
            TCriticalSectionHolder hold(g->m_Lock);
            g->m_strPinyin = initials;
        }
        script += "{_C:\"";
        script += EscapeJsString(code.view());
        script += "\",_S:\"";
        script += EscapeJsString(initials.view());
        script += "\",_N:\"";
        script += EscapeJsString(name.view());
        script += "\"},";
    }
    if (script.size() > firstEntry)
        script.pop_back();  // the last entry's comma
    script += "];";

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
