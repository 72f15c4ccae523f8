#pragma once
// CXmlDataCheckCA: turns an analysis document into script literals for a web
// page. The document has one top-level element "root"; the element named by
// the section argument below it holds groups, and each group holds items.
// Only attributes are read; a missing attribute reads as "". Every value goes
// through the page scripts' one escaper (platform/JsLiteral.h), so it can end
// neither its single-quoted literal nor the script, GBK characters left whole.
//
// Each operation parses its own copy of the text and writes one progress line
// to standard output (UTF-8). No state; any thread.

#include <string>
#include <vector>

#include "libs/stockxmlkit/StockXmlExport.h"

class STOCKXMLKIT_EXPORT CXmlDataCheckCA {
public:
    CXmlDataCheckCA();
    ~CXmlDataCheckCA();

    // Pie-chart items: per group an array "[{'_type':...,'_subtype':...,
    // '_scores':...,'_color':'n','_desc':...},...]" joined by ","; a group whose
    // category equals the previous group's adds its items to that array.
    // "" when the text does not parse or root or the section is missing.
    std::string parsePieString(std::string xml, std::string section);

    // Analysis notes: "[{'_type':...,'_date':...,'_flag':...,'_text':...,
    // '_itemflag':...},...]"; without items (or without the section) one
    // placeholder object labelled after the section. "" when the text does
    // not parse or root is missing.
    std::string parseString(std::string xml, std::string section);

    // Shortcomings: for each group whose flag is the section name and each of
    // its items whose face is a decimal number of at most 1, the text
    // "'title','date info',''". Empty when the text does not parse or root or
    // the section is missing; an item whose face is not a number is skipped.
    std::vector<std::string> parseBadString(std::string xml, std::string section);
};
