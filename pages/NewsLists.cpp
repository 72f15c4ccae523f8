/*
 * Builds the texts that fill the news pages from the titles held in KSVar. The list functions copy
 * a class's titles through TitlesOf and walk the copy, while GetNewsDetailJson looks up one item
 * by class and id. Both detail functions shape their item through DetailObject, so a script meets
 * the same three keys from either. Nothing is kept here between calls.
 */
#include "pages/NewsLists.h"

#include <json/json.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "links/KSJson.h"
#include "links/Ksvar.h"
#include "platform/EventLoop.h"
#include "platform/JsLiteral.h"

namespace {

Json::Value DetailObject(const CLSNewsTitlesData& item)
{
    Json::Value object(Json::objectValue);
    object["_T"] = JsonText(item.title);
    object["_D"] = JsonText(item.date);
    object["_C"] = JsonText(item.content);
    return object;
}

std::vector<CLSNewsTitlesData> TitlesOf(short newsClass, bool firstOnly)
{
    // Going through uint16_t keeps the sign from spreading: class -1 asks for 65535, not
    // 4294967295.
    return KSVar.GetNewsTitles(static_cast<uint32_t>(static_cast<uint16_t>(newsClass)), firstOnly);
}

}  // namespace

AnsiString GetNewsListJson(short newsClass, int maxCount, bool asLinks)
{
    MAIN_THREAD_ONLY();
    const std::vector<CLSNewsTitlesData> titles = TitlesOf(newsClass, false);
    Json::Value array(Json::arrayValue);
    int taken = 0;
    for (const CLSNewsTitlesData& t : titles) {
        // Tested before a title is added, so a maxCount of 2 stops at the third title; 0 or a
        // negative count never ends the loop.
        if (maxCount > 0 && taken == maxCount)
            break;
        const std::string key = std::to_string(newsClass) + "_" + std::to_string(t.id);
        Json::Value object(Json::objectValue);
        if (asLinks) {
            // For class 102 and id 77 the target is $NEWS_102_77, which ParseNewsCommand splits
            // back into the two numbers. Only the title is escaped, as the key holds nothing but
            // numbers and "_".
            const std::string link = "<a href='$NEWS_" + key + "'>" + EscapeHtmlText(t.title.str()) + "</a>";
            object["_ID"] = JsonText(link);
            object["_T"] = JsonText(link);
        } else {
            object["_ID"] = key;
            object["_T"] = JsonText(t.title);
        }
        object["_D"] = JsonText(t.date);
        object["_F"] = t.flag == 1 ? "1" : "0";
        array.append(std::move(object));
        ++taken;
    }
    return JsonArrayText(array);
}

AnsiString GetNewsTitlesText(short newsClass, int maxCount)
{
    MAIN_THREAD_ONLY();
    const std::vector<CLSNewsTitlesData> titles = TitlesOf(newsClass, false);
    std::string text;
    int taken = 0;
    for (const CLSNewsTitlesData& t : titles) {
        if (maxCount > 0 && taken == maxCount)
            break;
        text += t.title.str();
        ++taken;
    }
    return AnsiString(std::move(text));
}

AnsiString GetNewsDetailJson(short newsClass, int newsId, char& archiveFlag, bool asJson)
{
    MAIN_THREAD_ONLY();
    const std::optional<CLSNewsTitlesData> item = KSVar.FindNewsTitle(
        static_cast<uint32_t>(static_cast<uint16_t>(newsClass)), static_cast<uint32_t>(newsId));
    if (!item)
        return asJson ? AnsiString("''") : AnsiString();
    // Reached only when the item was found, so the caller has to give the flag its starting value.
    archiveFlag = static_cast<char>(item->hasArchive);
    if (!asJson)
        return item->content;
    Json::Value array(Json::arrayValue);
    array.append(DetailObject(*item));
    return JsonArrayText(array);
}

AnsiString GetLatestNewsDetailJson(short newsClass, AnsiString& newsIdText)
{
    MAIN_THREAD_ONLY();
    const std::vector<CLSNewsTitlesData> first = TitlesOf(newsClass, true);
    if (first.empty())
        return "''";
    Json::Value array(Json::arrayValue);
    array.append(DetailObject(first.front()));
    newsIdText = AnsiString::FromInt(first.front().id);
    return JsonArrayText(array);
}
