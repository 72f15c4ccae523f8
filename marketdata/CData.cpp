#include "marketdata/CData.h"

#include <atomic>

#include "marketdata/CGoods.h"

namespace {
std::atomic<CDataFactory> g_factory{nullptr};
}  // namespace

void CData::Release() {
    if (m_pGoods) m_pGoods->ReleaseDataObject(this);
    else delete this;
}

void SetDataObjectFactory(CDataFactory factory) { g_factory.store(factory); }
CDataFactory GetDataObjectFactory() { return g_factory.load(); }
