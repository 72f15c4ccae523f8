#pragma once
// A small market model for the store's valuation and page-text tests: a
// program folder of its own holding a model with a few goods whose names,
// prices and industries the test sets.

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "marketdata/Globalvar.h"
#include "platform/tests/TestFolder.h"

struct QuoteOf {
    uint32_t last = 0;  // thousandths
    uint32_t preClose = 0;
    uint32_t open = 0;
};

class StoreModel {
public:
    StoreModel()
    {
        CGlobalVarSetup s;
        s.programFolder = m_Folder.Path();
        s.workingFolder = m_Folder.Path();
        m_Model = std::make_unique<CGlobalVar>(s);
    }
    CGlobalVar& Model() { return *m_Model; }
    const std::string& Folder() const { return m_Folder.Path(); }

    // name: GBK, at most 8 bytes, as the code table gives it.
    CGoods* Add(uint32_t id, const char* name, QuoteOf q, const char* industry = "")
    {
        CGoods* g = m_Model->GetOrAddGoods(id);
        std::memcpy(g->m_ShortName.data(), name, std::min<size_t>(8, std::strlen(name)));
        g->m_nLast = q.last;
        g->m_nPreClose = q.preClose;
        g->m_nOpen = q.open;
        g->BlockTexts().m_strIndustryName = industry;
        return g;
    }

private:
    TestFolder m_Folder;
    std::unique_ptr<CGlobalVar> m_Model;
};
