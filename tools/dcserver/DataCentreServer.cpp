/*
 * Plays the data centre for a client: takes framed requests, answers them from seeded content and
 * can refuse, cut, damage or withhold replies as its options say. CDataCentreServer keeps one
 * session per connection and hands it the incoming bytes. Receive cuts them into frames,
 * HandleFrame tells echoes from requests and opens envelopes, Answer and Content build the reply,
 * and Send or SendDamaged appends it to the output. The statistics are written under one mutex
 * that is not recursive, so Bad must not be called while it is held.
 */
#include "tools/dcserver/DataCentreServer.h"

#include <algorithm>

#include "platform/Clock.h"
#include "tools/encoders/KSPack.h"

namespace {

constexpr uint16_t kTypeEnvelope = 72;
constexpr uint16_t kTypeAlive = 76;
constexpr uint16_t kTypeLogin = 3001;
constexpr uint16_t kTypeGetData = 16400;
// 12 bytes of outer header, 2 bytes, 12 of inner header and 128 sealed bytes: 12 + 2 + 12 + 128 =
// 154.
constexpr std::size_t kEnvelopeSize = 154;

uint32_t Get32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

struct Header {
    uint32_t total, seq;
    uint16_t version, type;
};

Header ReadHeader(const uint8_t* p) { return {Get32(p), Get32(p + 4), Get16(p + 8), Get16(p + 10)}; }

// Big-endian reads of a request body that never pass its end; Done tells
// whether every read fitted and the body was used up exactly.
struct BodyReader {
    const KSBytes& b;
    std::size_t at = 0;
    bool ok = true;
    bool Need(std::size_t n)
    {
        // at never passes the size, so the subtraction cannot wrap. A read that fails clears ok
        // for good, and later ones fail too without moving at.
        if (!ok || b.size() - at < n)
            ok = false;
        return ok;
    }
    // Reads up to four bytes, the highest first: 0x0C, 0x1D gives 0x0C1D = 3101. A failed read
    // gives 0, so the values count only once Done has said yes.
    uint32_t U(int bytes)
    {
        if (!Need(static_cast<std::size_t>(bytes)))
            return 0;
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | b[at + static_cast<std::size_t>(i)];
        at += static_cast<std::size_t>(bytes);
        return v;
    }
    std::string S()
    {
        // If the length itself does not fit, U gives 0, but ok is already false and Need(0) fails
        // as well.
        const uint32_t n = U(2);
        if (!Need(n))
            return {};
        std::string s(reinterpret_cast<const char*>(b.data() + at), n);
        at += n;
        return s;
    }
    bool Done() const { return ok && at == b.size(); }
};

}  // namespace

// ---- CKSServerSession ----

CKSServerSession::CKSServerSession(const DataCentreServerOptions& options, const CServerKey& key,
    const CKSContent& content, DataCentreServerStats& stats, std::mutex& statsGuard)
    : m_Options(options), m_Key(key), m_Content(content), m_Stats(stats), m_Guard(statsGuard), m_Random(options.seed)
{
}

void CKSServerSession::Bad(const std::string& why)
{
    std::lock_guard<std::mutex> lock(m_Guard);
    ++m_Stats.badRequests;
    m_Stats.lastBad = why;
}

// Requests may arrive in pieces or several at once. m_In keeps the tail that is not yet a whole
// frame: of 30 bytes that begin with a frame of 20, 10 wait for the next call. Returns false when
// the connection is to be closed; replies made before that are still in *out.
bool CKSServerSession::Receive(const uint8_t* data, std::size_t n, KSBytes* out)
{
    m_In.insert(m_In.end(), data, data + n);
    std::size_t at = 0;
    bool keep = true;
    while (keep && m_In.size() - at >= 12) {
        const uint32_t total = Get32(m_In.data() + at);
        // Checked before waiting for the rest, so a wild total cannot make m_In grow without end.
        // Past it there is no telling where the next frame starts, hence the close.
        if (total < 12 || total > kMaxRequestFrame) {
            Bad("frame total " + std::to_string(total));
            keep = false;
            break;
        }
        if (m_In.size() - at < total)
            break;
        keep = HandleFrame(m_In.data() + at, total, out);
        at += total;
    }
    // HandleFrame is given pointers into m_In, so the handled bytes go only after the loop.
    m_In.erase(m_In.begin(), m_In.begin() + static_cast<long>(at));
    return keep;
}

bool CKSServerSession::Open(const uint8_t* frame, std::size_t size, KSRequestSeen* req)
{
    const Header outer = ReadHeader(frame);
    if (size != kEnvelopeSize || outer.seq != 0 || outer.version != 100 || frame[12] != 0 || frame[13] != 2) {
        Bad("envelope header");
        return false;
    }
    const Header inner = ReadHeader(frame + 14);
    KSBytes body;
    if (!m_Key.OpenType2(KSBytes(frame + 26, frame + kEnvelopeSize), &body)) {
        Bad("envelope does not open");
        return false;
    }
    // The inner header lies outside the sealed bytes, so its total is checked against the body
    // that came out: 20 bytes need a total of 32. *req is filled only when all of this holds.
    if (inner.total != body.size() + 12 || inner.version != 101) {
        Bad("inner header " + std::to_string(inner.total) + "/" + std::to_string(inner.version));
        return false;
    }
    req->type = inner.type;
    req->seq = inner.seq;
    req->version = inner.version;
    req->enveloped = true;
    req->body = std::move(body);
    return true;
}

bool CKSServerSession::HandleFrame(const uint8_t* frame, std::size_t size, KSBytes* out)
{
    const Header h = ReadHeader(frame);
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        ++m_Stats.frames;
    }
    if (h.type == kTypeAlive) {
        // An echo is the heartbeat sent back unchanged.
        const auto it = m_Beats.find(h.seq);
        const bool same = it != m_Beats.end() && it->second == KSBytes(frame, frame + size);
        // Taken out whether or not it matched, so a second echo of the same beat counts as bad.
        if (it != m_Beats.end())
            m_Beats.erase(it);
        std::lock_guard<std::mutex> lock(m_Guard);
        ++(same ? m_Stats.echoes : m_Stats.badEchoes);
        return true;
    }
    KSRequestSeen req;
    if (h.type == kTypeEnvelope) {
        // An envelope that does not open gets no answer, and the connection stays up.
        if (!Open(frame, size, &req))
            return true;
    } else {
        req.type = h.type;
        req.seq = h.seq;
        req.version = h.version;
        req.body.assign(frame + 12, frame + size);
    }
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        // The log stops growing at kRequestLog entries; later requests are still answered.
        if (m_Stats.requests.size() < DataCentreServerStats::kRequestLog)
            m_Stats.requests.push_back(req);
    }
    return Answer(req, out);
}

void CKSServerSession::Send(KSBytes frame, KSBytes* out)
{
    const uint16_t type = Get16(frame.data() + 10);
    const bool pack = m_Options.pack == KSPackMode::All ||
        (m_Options.pack == KSPackMode::Large && frame.size() > m_Options.packThreshold);
    // Left empty it stands for a plain reply, both in the count and in the choice of bytes below.
    KSBytes packed;
    if (pack)
        packed = PackKSReply(frame, 1);
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        ++m_Stats.answered[type];
        ++(packed.empty() ? m_Stats.plainReplies : m_Stats.packedReplies);
    }
    const KSBytes& bytes = packed.empty() ? frame : packed;
    out->insert(out->end(), bytes.begin(), bytes.end());
}

// Builds at most one reply. A request that is malformed or of unknown type is counted and left
// without one, and the connection stays open; only Login can ask for a close.
bool CKSServerSession::Answer(const KSRequestSeen& req, KSBytes* out)
{
    if (req.type == kTypeLogin)
        return Login(req, out);
    if (req.type == kTypeGetData) {
        BodyReader r{req.body};
        r.U(4);
        const uint32_t zero = r.U(2);
        if (!r.Done() || zero != 0) {
            Bad("16400 body");
            return true;
        }
        // Its reply is the header and, above version 100, the skipped word.
        KSFieldWriter w;
        if (m_Options.replyVersion > 100)
            w.U32(kKSReplySkipWord);
        Send(KSFrame(req.seq, m_Options.replyVersion, kTypeGetData, w.Bytes()), out);
        return true;
    }
    if (req.type < 3101 || req.type > 3111) {
        std::lock_guard<std::mutex> lock(m_Guard);
        ++m_Stats.unknownTypes;
        return true;
    }
    uint8_t result = 1;
    std::string message = "成功";
    KSBytes fields;
    // Cleared for each request: only Content for 3102 and 3109 sets it, and SendDamaged could
    // otherwise take an earlier archive's size.
    m_ArchiveSize = 0;
    // Runs before the login check, so a malformed body is counted as bad even from a client that
    // has not logged in.
    if (!Content(req, &result, &message, &fields))
        return true;
    // Silence applies only after login; before it the client still gets the refusal below.
    if (m_LoggedIn && m_Options.unansweredTypes.count(req.type)) {
        std::lock_guard<std::mutex> lock(m_Guard);
        ++m_Stats.unanswered;
        return true;
    }
    if (!m_LoggedIn) {
        result = 0;
        message = "未登录";
    } else if (m_Options.failTypes.count(req.type)) {
        result = 0;
        message = "无数据";
    }
    KSBytes frame =
        KSReply(req.seq, m_Options.replyVersion, req.type, result, message, result == 1 ? fields : KSBytes{});
    // The fields are taken as the frame's tail, so their start is found from the end: a frame of
    // 200 with 150 bytes of fields gives 50.
    const std::size_t fieldsAt = frame.size() - (result == 1 ? fields.size() : 0);
    if (m_Options.mutate && result == 1)
        SendDamaged(req.type, std::move(frame), fieldsAt, out);
    else
        Send(std::move(frame), out);
    return true;
}

namespace {

void SetTotal(KSBytes& frame, std::size_t at = 0)
{
    const uint32_t total = static_cast<uint32_t>(frame.size() - at);
    for (int i = 0; i < 4; ++i)
        frame[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(total >> (24 - 8 * i));
}

// Where the first count of a reply's fields lies, or -1.
long CountOffset(uint16_t type)
{
    switch (type) {
    case 3101:
        return 4;
    case 3103:
    case 3105:
    case 3106:
    case 3108:
    case 3110:
        return 0;
    case 3107:
    case 3111:
        return 16;
    default:
        return -1;
    }
}

// An archive that a careless unpacker would write outside its folder, or
// fill a disk with.
const KSBytes& HostileArchive()
{
    static const KSBytes archive = KSZipArchive({{"../escape.html", "<p>up</p>"}, {"/absolute.html", "<p>root</p>"},
        {"C:/drive.html", "<p>drive</p>"}, {"big/zeros.bin", std::string(20u << 20, '\0')}});
    return archive;
}

}  // namespace

// Draws one of eight kinds; where the reply does not suit the kind it may go out unchanged. Kinds
// 3 to 5 append packed bytes themselves and return, while the others go through Send and are
// packed or not as the options say.
void CKSServerSession::SendDamaged(uint16_t type, KSBytes frame, std::size_t fieldsAt, KSBytes* out)
{
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        ++m_Stats.damaged;
    }
    const std::size_t fields = frame.size() - fieldsAt;
    const unsigned kind = static_cast<unsigned>(m_Random() % 8);
    switch (kind) {
    case 0:  // cut short inside the fields, the header telling the cut length
        if (fields > 0) {
            frame.resize(fieldsAt + m_Random() % fields);
            SetTotal(frame);
        }
        break;
    case 1:  // one byte of the fields changed
        // The mask is 1 to 255, so the byte really changes.
        if (fields > 0)
            frame[fieldsAt + m_Random() % fields] ^= static_cast<uint8_t>(1 + m_Random() % 255);
        break;
    case 2: {  // a count far beyond the frame
        const long at = CountOffset(type);
        // All four bytes of the count must lie inside the frame; a type without a known count goes
        // out as it is.
        if (at >= 0 && fieldsAt + static_cast<std::size_t>(at) + 4 <= frame.size()) {
            const std::size_t p = fieldsAt + static_cast<std::size_t>(at);
            frame[p] = 0x7F;
            frame[p + 1] = frame[p + 2] = frame[p + 3] = 0xFF;
        }
        break;
    }
    case 3:
    case 4:
    case 5: {
        KSBytes packed = PackKSReply(frame, 1);
        // Byte 26 starts the packed stream, and 17 is the low byte of the inner total at 14 to 17.
        // Adding 0xFF modulo 256 takes one off that byte: 0x50 becomes 0x4F.
        if (kind == 3)  // the stream damaged
            packed[26 + m_Random() % (packed.size() - 26)] ^= static_cast<uint8_t>(1 + m_Random() % 255);
        else if (kind == 4)  // the inner total one off
            packed[17] = static_cast<uint8_t>(packed[17] + (m_Random() % 2 ? 1 : 0xFF));
        else {  // an outer total below the two headers
            // 12 to 25 bytes stay, fewer than the two headers and the two bytes between them take.
            packed.resize(12 + m_Random() % 14);
            SetTotal(packed);
        }
        {
            // Counted here because these kinds do not pass through Send.
            std::lock_guard<std::mutex> lock(m_Guard);
            ++m_Stats.answered[type];
            ++m_Stats.packedReplies;
        }
        out->insert(out->end(), packed.begin(), packed.end());
        return;
    }
    default:  // 6, 7: the archive damaged, where the reply carries one
        // The test on fields makes sure the archive and its four length bytes fit in the fields
        // before they are cut off the end.
        if ((type == 3102 || type == 3109) && m_ArchiveSize + 4 <= fields) {
            // The archive is the reply's last field.
            const std::size_t length = m_ArchiveSize;
            frame.resize(frame.size() - length - 4);
            KSBytes zip;
            if (kind == 6) {
                zip = HostileArchive();
            } else {
                zip = KSZipArchive({{"1/index.html", "<html><body><p>1</p></body></html>"}});
                if (m_Random() % 2)
                    zip.resize(m_Random() % zip.size());
                else
                    zip[m_Random() % zip.size()] ^= static_cast<uint8_t>(1 + m_Random() % 255);
            }
            KSFieldWriter w;
            w.S4(zip);
            frame.insert(frame.end(), w.Bytes().begin(), w.Bytes().end());
            SetTotal(frame);
        } else if (fields > 0) {
            frame[fieldsAt + m_Random() % fields] ^= static_cast<uint8_t>(1 + m_Random() % 255);
        }
        break;
    }
    Send(std::move(frame), out);
}

// Settles one login from the options and the shared counters, which run on across connections.
// With versionRefusals 1 and refuseLogins 2, a client with the right name and password gets
// version 102 first, then two refusals, and is let in at the fourth try. Whether the reply is cut
// is decided apart from this.
bool CKSServerSession::Login(const KSRequestSeen& req, KSBytes* out)
{
    BodyReader r{req.body};
    const uint32_t edition = r.U(4);
    const std::string user = r.S();
    const std::string password = r.S();
    if (!r.Done()) {
        Bad("3001 body");
        return true;
    }
    uint16_t version = m_Options.replyVersion;
    uint8_t result = 1;
    std::string message = "欢迎使用";
    bool cut = false;
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        m_Stats.lastUser = user;
        m_Stats.lastPassword = password;
        m_Stats.lastEdition = edition;
        // An unknown user, a wrong password and a refusal asked for by the options all end the
        // same way; a negative refuseLogins refuses for good.
        const auto account = m_Options.accounts.find(user);
        if (m_Stats.versionRefusals < m_Options.versionRefusals) {
            ++m_Stats.versionRefusals;
            version = 102;
            message = "请升级客户端";
        } else if (account == m_Options.accounts.end() || account->second != password || m_Options.refuseLogins < 0 ||
            m_Stats.refusals < m_Options.refuseLogins) {
            ++m_Stats.refusals;
            result = 0;
            message = m_Options.refusalMessage;
        } else {
            ++m_Stats.logins;
        }
        if (m_Stats.cutReplies < m_Options.cutLoginReplies) {
            ++m_Stats.cutReplies;
            cut = true;
        }
    }
    // The version refusal leaves result at 1, so the version has to be tested too: 102 is not a
    // login.
    m_LoggedIn = result == 1 && version <= 101;
    KSBytes reply = KSReply(req.seq, version, kTypeLogin, result, message, KSLoginFields(m_Content.LastDay()));
    if (cut) {
        // Half a frame, then the connection ends: the client must not keep
        // the half for the next connection.
        m_LoggedIn = false;
        reply.resize(reply.size() / 2);
        out->insert(out->end(), reply.begin(), reply.end());
        return false;
    }
    Send(std::move(reply), out);
    return true;
}

// Parses the body by type and fills *fields only when Done holds. False means a malformed body,
// counted as bad and not answered; content that is not found returns true with *result 0 and a
// message.
bool CKSServerSession::Content(const KSRequestSeen& req, uint8_t* result, std::string* message, KSBytes* fields)
{
    BodyReader r{req.body};
    r.U(4);  // edition
    switch (req.type) {
    case 3101: {
        // The declarators are evaluated from left to right, so the reads follow the order of the
        // body.
        const uint32_t cls = r.U(4), first = r.U(4), count = r.U(4), selector = r.U(4);
        if (!r.Done())
            break;
        *fields = KSNewsTitleFields(m_Content.ClassVersion(cls), m_Content.TitlePage(cls, first, count, selector));
        return true;
    }
    case 3102: {
        const uint32_t cls = r.U(4), id = r.U(4);
        if (!r.Done())
            break;
        KSNewsArticle a;
        if (m_Content.Article(cls, id, &a)) {
            m_ArchiveSize = a.archive.size();
            *fields = KSNewsArticleFields(a);
        } else {
            *result = 0;
            *message = "没有该新闻";
        }
        return true;
    }
    case 3103: {
        const uint32_t mode = r.U(4), n = r.U(4);
        std::vector<std::string> codes;
        // Each code takes at least its two length bytes, so a count beyond
        // what the body can hold fails before anything is kept.
        for (uint32_t i = 0; i < n && r.Need(2); ++i)
            codes.push_back(r.S());
        // Need clears ok when it stops the loop, so a count larger than the codes present also
        // fails Done.
        if (!r.Done() || mode != 3 || codes.size() != n)
            break;
        *fields = KSStockNewsListFields(m_Content.StockNews(codes));
        return true;
    }
    case 3104: {
        const uint32_t id = r.U(4);
        const std::string code = r.S();
        if (!r.Done())
            break;
        *fields = KSStockNewsDetailFields(m_Content.StockNewsDetail(id, code));
        return true;
    }
    case 3105: {
        const uint32_t date = r.U(4);
        if (!r.Done())
            break;
        *fields = KSDayRecommendationFields(m_Content.DayRecommendations(date));
        return true;
    }
    case 3106:
    case 3107: {
        // 3106 and 3107 share this body: after the edition, a single byte that must be 1.
        const uint32_t one = r.U(1);
        if (!r.Done() || one != 1)
            break;
        *fields = req.type == 3106 ? KSReturnCurveFields(m_Content.ReturnCurve())
                                   : KSPortfolioFields(m_Content.Portfolio(), false);
        return true;
    }
    case 3108: {
        const std::string code = r.S();
        if (!r.Done())
            break;
        *fields = KSStockRecommendationFields(m_Content.StockRecommendations(code));
        return true;
    }
    case 3109: {
        const uint32_t cls = r.U(4);
        const std::string keyword = r.S();
        if (!r.Done())
            break;
        const KSSearchResult hit = m_Content.Search(cls, keyword);
        m_ArchiveSize = hit.archive.size();
        *fields = KSSearchFields(hit);
        return true;
    }
    case 3110:
        if (!r.Done())
            break;
        *fields = KSHistoryDateFields(m_Content.HistoryDates());
        return true;
    case 3111: {
        const uint32_t one = r.U(1), date = r.U(4);
        if (!r.Done() || one != 1)
            break;
        KSPortfolio p;
        if (m_Content.HistoryPortfolio(date, &p)) {
            *fields = KSPortfolioFields(p, true);
        } else {
            *result = 0;
            *message = "没有该日期的持仓";
        }
        return true;
    }
    default:
        break;
    }
    Bad(std::to_string(req.type) + " body of " + std::to_string(req.body.size()) + " bytes");
    return false;
}

// Gives false and writes nothing before login. The beat is kept in m_Beats under its number until
// HandleFrame compares the echo with it; the first number is 0x40000001.
bool CKSServerSession::Heartbeat(KSBytes* out)
{
    if (!m_LoggedIn)
        return false;
    ++m_BeatSeq;
    // Sequence numbers of their own, far from the client's, and two values
    // that differ per beat so an echo of a stale beat shows.
    const uint32_t seq = 0x40000000u + m_BeatSeq;
    KSBytes beat = KSHeartbeatFrame(seq, m_Options.replyVersion, m_BeatSeq, m_Content.LastDay());
    out->insert(out->end(), beat.begin(), beat.end());
    m_Beats[seq] = std::move(beat);
    std::lock_guard<std::mutex> lock(m_Guard);
    ++m_Stats.heartbeats;
    return true;
}

// ---- CDataCentreServer ----

CDataCentreServer::CDataCentreServer(DataCentreServerOptions options)
    : m_Options(std::move(options)),
      // A server that beats on its clock is a live one: its content runs up
      // to today, as a live quote server's trading day does.
      m_Content(m_Options.seed, m_Options.titlesPerClass,
          m_Options.heartbeatMs > 0 ? SeedTodaysTradingDate() : CKSContent::kLastDay, m_Options.hostileCode)
{
    SetSendChunk(m_Options.chunkSize);
}

// Stopped here and not left to the base class, because a running server calls the overrides below
// and uses m_Sessions and m_Key, which are gone by then.
CDataCentreServer::~CDataCentreServer() { Stop(); }

bool CDataCentreServer::OnStarting()
{
    m_Key = std::make_unique<CServerKey>(m_Options.keyPath.empty() ? CServerKey::DefaultPath() : m_Options.keyPath);
    // The interval counts from Start, on the caller's thread: a test that
    // moves its clock after Start finds the first beat where it expects it.
    m_NextBeat = GetTickCount64() + m_Options.heartbeatMs;
    return m_Key->IsReady();
}

void CDataCentreServer::SendHeartbeats()
{
    // Posted, not called directly: HeartbeatAll walks m_Sessions, which has no lock.
    Post([this] { HeartbeatAll(); });
}

void CDataCentreServer::CloseAll()
{
    Post([this] { CloseAllConnections(); });
}

void CDataCentreServer::HeartbeatAll()
{
    for (auto& [id, session] : m_Sessions) {
        KSBytes beat;
        if (session->Heartbeat(&beat))
            Queue(id, std::string_view(reinterpret_cast<const char*>(beat.data()), beat.size()));
    }
}

uint64_t CDataCentreServer::NextDeadline()
{
    return m_Options.heartbeatMs == 0 ? kNoDeadline : m_NextBeat;
}

void CDataCentreServer::OnDeadline()
{
    HeartbeatAll();
    // Counted from now and not from the beat that was due, so a late call sends one beat and no
    // burst to catch up.
    m_NextBeat = GetTickCount64() + m_Options.heartbeatMs;
}

void CDataCentreServer::OnAccepted(int id)
{
    // m_Key is made in OnStarting and must exist by now. Each session seeds its generator with the
    // same option, so the damage on a new connection starts the same row of draws again.
    m_Sessions.emplace(id, std::make_unique<CKSServerSession>(m_Options, *m_Key, m_Content, m_Stats, m_Guard));
    std::lock_guard<std::mutex> lock(m_Guard);
    ++m_Stats.connections;
}

void CDataCentreServer::OnClosed(int id) { m_Sessions.erase(id); }

std::size_t CDataCentreServer::OnBytes(int id, std::string_view in, TReply* reply)
{
    // The session keeps a frame's first part until the rest comes.
    KSBytes out;
    bool keep = m_Sessions.at(id)->Receive(reinterpret_cast<const uint8_t*>(in.data()), in.size(), &out);
    // The hook stands first in the && so that it runs even when the session already wants to
    // close. Heartbeats are queued by HeartbeatAll and do not pass through it.
    if (m_Options.damage && !out.empty())
        keep = m_Options.damage(&out) && keep;
    reply->bytes.assign(reinterpret_cast<const char*>(out.data()), out.size());
    reply->close = !keep;
    return in.size();
}
