#pragma once
// What the page texts of the data-centre store share (the builders
// themselves are members of CKSVar, declared in links/Ksvar.h): the JSON
// writer every text goes through, and the asset classes and category labels
// of the asset-distribution pies.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/AnsiString.h"

class CGlobalVar;

namespace Json {
class Value;
}

// One entry of the asset-distribution work lists. Entries order by name
// (bytes, then length), then by value; equal when both are equal.
struct tzzhlink {
    std::string name;  // GBK
    double value = 0;
    friend bool operator==(const tzzhlink&, const tzzhlink&) = default;
    friend auto operator<=>(const tzzhlink&, const tzzhlink&) = default;
};

// The GBK text as UTF-8 for jsoncpp. Bytes that are not GBK (a name cut in
// the middle of a character, say) are left out rather than shown as
// something else; the rest of the text is kept. Any thread.
std::string JsonText(const AnsiString& gbk);

// The array written by Json::StyledWriter (members in ascending key order,
// non-ASCII characters as unicode escapes, so the result is ASCII and the
// same in GBK), or the two characters '' when the array is empty, for the
// page call to receive an empty script string.
AnsiString JsonArrayText(const Json::Value& array);

// Asset class of a code read as a decimal goods id: 2 for a goods priced in
// three decimals (funds), else 1 for a bond, else -1; -1 also for a code
// whose goods is not in model (or when model is null). Reads the goods under
// its lock. Any thread.
int GetAssetClass(const CGlobalVar* model, const AnsiString& code);
// The industry name of the goods that CGlobalVar::GetGoodsIDText of model
// finds for code, read under its lock; "" when none is found or model is
// null. Any thread.
AnsiString GetIndustry(const CGlobalVar* model, const AnsiString& code);
// The category label of a position: "债券" for class 1, "基金" for class 2,
// otherwise the industry name.
AnsiString GetCategoryLabel(const CGlobalVar* model, const AnsiString& code);
// The sum of the values of the entries named exactly name.
double SumCategory(const std::vector<tzzhlink>& values, const std::string& name);
