/*
 * Adds one four-attribute point to chart/dataset through the inherited build, append and sort
 * helpers.
 */
#include "libs/stockxmlkit/CUserXml.h"

void CUserXml::PutUserDataSet(SNode& a, SNode& b, SNode& c, SNode& d, const char* nodeName, const char* nodeText)
{
    Node* dataset = GetNode(Path{"chart", "dataset"});
    if (!dataset)
        return;
    AddPointsSorted(dataset, {NewPoint(nodeName, nodeText, {a, b, c, d})}, c.name);
}
