/*
 * Adds display codes to a JSON list: WithDisplayCodes parses the text, GoodsIdText checks each
 * "_C", and the list is written anew only if it parsed as a non-empty array.
 */
#include "pages/DisplayCodes.h"

#include <json/json.h>

#include <algorithm>
#include <memory>
#include <string>

#include "links/KSJson.h"
#include "marketdata/GoodsId.h"

namespace {

// The market of a goods id is one byte: 255999999 is the largest.
constexpr unsigned long long kLargestGoodsId = 255999999ull;

bool GoodsIdText(const std::string& code, uint32_t* id)
{
    // At most nine digits, so stoull can neither throw nor overflow. "256000000" passes here and
    // fails the limit below.
    if (code.empty() || code.size() > 9 ||
        !std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    const unsigned long long value = std::stoull(code);
    if (value > kLargestGoodsId)
        return false;
    *id = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

AnsiString WithDisplayCodes(const AnsiString& json)
{
    Json::CharReaderBuilder builder;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value list;
    const std::string& text = json.str();
    // The store's '' for no list is not valid JSON, so it fails to parse and goes back as it came.
    if (text.empty() || !reader->parse(text.data(), text.data() + text.size(), &list, nullptr) || !list.isArray() ||
        list.empty())
        return json;
    for (Json::Value& item : list) {
        if (!item.isObject() || !item.isMember("_C") || !item["_C"].isString())
            continue;
        uint32_t id = 0;
        if (GoodsIdText(item["_C"].asString(), &id))
            item["_DM"] = JsonText(GetCodeText(id));
    }
    return JsonArrayText(list);
}
