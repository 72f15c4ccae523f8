#include "marketdata/CData.h"

#include <atomic>

namespace {
std::atomic<CDataFactory> g_factory{nullptr};
std::atomic<CDataLink*> g_link{nullptr};
}  // namespace

// CData::Release is defined with the registry it returns objects to
// (CGoods.cpp).

void SetDataObjectFactory(CDataFactory factory) { g_factory.store(factory); }
CDataFactory GetDataObjectFactory() { return g_factory.load(); }

void SetDataLink(CDataLink* link) { g_link.store(link); }
CDataLink* GetDataLink() { return g_link.load(); }
