// The data-centre link's reply parsers (news, strategy and portfolio
// messages). Input: u8 picks the request object, u8 bit 0 picks the reply
// version (101 with the skipped u32, else 100), then the body of the frame
// that answers it. Every reply must finish its object with one post; a
// reply reported as cut short must leave the store as it was and unpack no
// archive; no list may be stored longer than its bound; nothing may be
// written outside L2Data/html/tmp of the program folder (a private scratch
// folder here).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/FuzzFiles.h"
#include "links/KSNews.h"
#include "links/KSStrategy.h"
#include "links/Ksvar.h"
#include "platform/Files.h"

namespace {

namespace fs = std::filesystem;

class Owner : public CKSReplyOwner {
public:
    explicit Owner(CKSVar* store) : m_store(store) { }
    CKSVar& Store() const override { return *m_store; }
    const CRSACoderPub& EnvelopeKey() const override { return m_Key; }
    void PostReply(WPARAM wParam, const AnsiString& text) override
    {
        ++posts;
        lastWParam = wParam;
        lastText = text;
    }
    void ReplyConsoleLine(const AnsiString&) override { }

    int posts = 0;
    WPARAM lastWParam = 0;
    AnsiString lastText;

private:
    CKSVar* m_store;
    CRSACoderPub m_Key;  // never loaded: nothing is sent
};

// No list of the store is longer than one reply may bring.
bool ListsWithinBounds(const CKSVar& s)
{
    auto within = [](std::size_t n, uint16_t type) { return n <= FindKSReplyRule(type).maxItems; };
    std::size_t positions = 0, hisPositions = 0, points = 0;
    for (const auto& p : s.GetPortfolios())
        positions += p.positions.size();
    for (const auto& p : s.GetHisPortfolios())
        hisPositions += p.positions.size();
    for (const auto& c : s.GetReturnCurve())
        points += c.points.size();
    return within(static_cast<std::size_t>(s.GetNewsTitleCount()), 3101) && within(s.GetStockNews().size(), 3103) &&
        within(s.GetDayRecommended().size(), 3105) && within(s.GetStockRecommended().size(), 3108) &&
        within(points, 3106) && within(positions, 3107) && within(hisPositions, 3111) &&
        within(s.GetHisDates().size(), 3110);
}

bool StoreIsFresh(const CKSVar& s)
{
    for (uint32_t c : CKSVar::kNewsClasses)
        if (s.GetNewsVersion(c) != 0)
            return false;
    return s.GetNewsTitleCount() == 0 && s.GetStockNews().empty() && s.GetDayRecommended().empty() &&
        s.GetStockRecommended().empty() && s.GetPortfolios().empty() && s.GetReturnCurve().empty() &&
        s.GetHisPortfolios().empty() && s.GetHisDates().empty();
}

std::unique_ptr<CKSRequest> Make(uint8_t pick, Owner* owner)
{
    switch (pick % 11) {
    case 0: {
        auto r = std::make_unique<CKS_SDDNewsTitleData>(owner);
        r->newsClass = (pick & 0x80) ? 101 : 100;
        return r;
    }
    case 1: {
        auto r = std::make_unique<CKS_SDDNewsData>(owner);
        r->newsClass = 100;
        r->newsId = 1;
        return r;
    }
    case 2:
        return std::make_unique<CKS_SDDStockNewsData>(owner, 0);
    case 3: {
        auto r = std::make_unique<CKS_SDDStockNewsData>(owner, 1);
        r->newsId = 1;
        r->code = "600000";
        return r;
    }
    case 4: {
        auto r = std::make_unique<CKS_CPCLDayRecommendedData>(owner);
        r->date = 20240102;
        return r;
    }
    case 5:
        return std::make_unique<CKS_ChartLSSYData>(owner);
    case 6:
        return std::make_unique<CKS_TzzhInfoData>(owner);
    case 7: {
        auto r = std::make_unique<CKS_StockRecommendedData>(owner);
        r->code = "600000";
        return r;
    }
    case 8: {
        auto r = std::make_unique<CKS_SDDSearchNewsData>(owner);
        r->newsClass = 100;
        r->keyword = "k";
        return r;
    }
    case 9:
        return std::make_unique<CKS_TzzhHisDateInfoData>(owner);
    default: {
        auto r = std::make_unique<CKS_TzzhHisInfoData>(owner);
        r->date = 20240102;
        return r;
    }
    }
}

const std::string& Folder()
{
    static const std::string folder = [] {
        const std::string f = fuzzfiles::Scratch().Path();
        SetProgramFolderForTests(f);
        return f;
    }();
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const std::string& folder = Folder();
    const std::string tmp = folder + "L2Data/html/tmp";
    CKSVar store;
    Owner owner(&store);
    std::unique_ptr<CKSRequest> req = Make(data[0], &owner);
    const uint16_t version = (data[1] & 1) ? 101 : 100;

    std::vector<uint8_t> frame(kKSHeaderSize);
    KSHeader h;
    h.total = static_cast<uint32_t>(size - 2 + kKSHeaderSize);
    h.seq = req->header.seq;
    h.version = version;
    h.type = req->Type();
    WriteKSHeader(frame.data(), h);
    frame.insert(frame.end(), data + 2, data + size);

    const int used = req->ParseReply(frame.data(), frame.size());
    if (used < 0 || static_cast<std::size_t>(used) > frame.size())
        std::abort();
    if (req->state.load() != kKSDone || owner.posts != 1)
        std::abort();
    std::error_code ec;
    const bool dropped =
        owner.lastWParam == 7 && owner.lastText == AnsiString::Format("ks中心端-应答%d数据不完整.", int{req->Type()});
    if (dropped && (!StoreIsFresh(store) || fs::exists(tmp, ec)))
        std::abort();
    if (!ListsWithinBounds(store))
        std::abort();
    // Only L2Data/html/tmp may have been made; whatever it holds goes.
    for (const auto& e : fs::directory_iterator(folder, ec))
        if (e.path().filename() != "L2Data")
            std::abort();
    if (fs::exists(folder + "L2Data", ec)) {
        for (const auto& e : fs::directory_iterator(folder + "L2Data", ec))
            if (e.path().filename() != "html")
                std::abort();
        for (const auto& e : fs::directory_iterator(folder + "L2Data/html", ec))
            if (e.path().filename() != "tmp")
                std::abort();
        fs::remove_all(tmp, ec);
    }
    return 0;
}
