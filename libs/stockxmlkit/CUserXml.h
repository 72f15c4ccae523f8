#pragma once
// CUserXml: a chart document whose data points carry four attributes given as
// name and value pointers. Same layout, ownership and threading as CStockXml.

#include "libs/stockxmlkit/stockXml.h"

class STOCKXMLKIT_EXPORT CUserXml : public CStockXml {
public:
    // Appends one point (nodeName, nodeText or none when null) with the
    // attributes a, b, c, d to an existing chart/dataset, then sorts its
    // children ascending by the value of c's attribute, one child per value,
    // the newest surviving. Texts are copied. Nothing changes without
    // chart/dataset.
    void PutUserDataSet(SNode& a, SNode& b, SNode& c, SNode& d, const char* nodeName, const char* nodeText);
};
