/*
 * Gives request objects their default behaviour and holds the process-wide factory and quote link.
 * Request and Cancel hand the object to whichever link is installed at that moment. A reply passes
 * through BeginReply, Decode and CommitReply, which may leave posts in the scratch for Announce to
 * send afterwards; the base creates no scratch and so takes nothing in.
 */
#include "marketdata/CData.h"

#include <atomic>

#include "foundation/CSmartLog.h"

namespace {
std::atomic<CDataFactory> g_factory{nullptr};
std::atomic<CDataLink*> g_link{nullptr};

// Goods ids of this group are never requested or named in messages.
constexpr uint32_t kUnrequestedGroup = 2004;
}  // namespace

// CData::Release and CData::GetGoodsID are defined with the registry that
// hands objects their goods (CGoods.cpp), so this unit needs no goods.

void SetDataObjectFactory(CDataFactory factory) { g_factory.store(factory); }
CDataFactory GetDataObjectFactory() { return g_factory.load(); }

void SetDataLink(CDataLink* link) { g_link.store(link); }
CDataLink* GetDataLink() { return g_link.load(); }

CData::~CData() { m_pCarrier = nullptr; }

// The null test comes first because the id belongs to the goods. Integer division makes the
// refused range 2004000 to 2004999.
bool CData::HasRequestableGoods() const { return m_pGoods && GetGoodsID() / 1000 != kUnrequestedGroup; }

AnsiString CData::GetMessageText() const
{
    if (!HasRequestableGoods())
        return AnsiString();
    return AnsiString::Format("%ld,%d,%d", static_cast<long>(GetGoodsID()), m_nType, m_nPeriod);
}

void CData::LeaveReplyMessage(CDataReply& reply) const { reply.m_Posts.push_back({false, m_nTypeWord, GetMessageText()}); }

void CData::LeaveLogText(CDataReply& reply, const AnsiString& text, uint16_t colour)
{
    reply.m_Posts.push_back({true, colour, text});
}

void CDataReply::Announce()
{
    std::vector<Post> posts;
    // Swapping empties m_Posts before anything is sent, so a second call does not repeat a post.
    posts.swap(m_Posts);
    for (const Post& p : posts) {
        if (p.toLog) {
            PostLogText(p.text, p.word, 0);
        } else if (CDataLink* link = GetDataLink()) {
            link->PostDataMessage(p.word, p.text);
        }
    }
}

void CData::Request()
{
    if (!m_nRequestable || m_nTypeWord == 0 || !HasRequestableGoods())
        return;
    // Read once, so the null test and the calls below use the same pointer even if another thread
    // installs a different link.
    CDataLink* link = GetDataLink();
    if (!link || !link->IsLoggedIn())
        return;
    link->QueueRequest(*this);
}

void CData::Cancel()
{
    if (!m_pCarrier)
        return;
    if (CDataLink* link = GetDataLink())
        link->QueueCancel(*this);
}

int CData::WriteKey(CBuffer*) { return 0; }
int CData::BuildRequest(uint8_t*) { return 0; }
int CData::ParseReply(CBuffer* reply)
{
    std::unique_ptr<CDataReply> scratch = BeginReply();
    if (!scratch)
        return 0;
    scratch->Decode(reply);
    // Posts go out after the commit, so whoever wakes on one finds the object already updated.
    const int taken = CommitReply(*scratch);
    scratch->Announce();
    return taken;
}

std::unique_ptr<CDataReply> CData::BeginReply() { return nullptr; }
int CData::CommitReply(CDataReply&) { return 0; }
void CData::Clear() { }
void CData::Prepare() { }
void CData::PrepareWith(CDayCacheRead&) { Prepare(); }

void CData::SetStart(int32_t start)
{
    if (!m_nRequestable)
        return;
    // The new start is kept even when Request then sends nothing, for example while the link is
    // logged out.
    m_nStart = start;
    Request();
}

int32_t CData::GetExpected() const
{
    TCriticalSectionHolder hold(m_Guard);
    return m_nExpected;
}

int32_t CData::GetCount() const { return 0; }
