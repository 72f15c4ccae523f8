/*
 * Takes framed requests out of HTTP POSTs and answers them with framed replies made from the seed.
 * OnBytes cuts the input with TakeRequest, which checks a frame and hands it to HandleRequest;
 * from there a Serve method, the login or a registered handler builds a plain body, and SendFrame
 * seals, wraps and queues it. A login reply with a key exchange sets the connection's ciphers,
 * which later replies then use. Subscribers also get pushes, timed by NextDeadline and OnDeadline.
 * What a client was sent is kept in its Connection; m_Stats is changed under m_Guard.
 */
#include "tools/quoteserver/QuoteServer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "foundation/CAESCoder.h"
#include "foundation/CXorCoder.h"
#include "links/QuoteFrame.h"
#include "marketdata/BarDecoders.h"
#include "marketdata/CIndex.h"
#include "marketdata/CodeTables.h"
#include "marketdata/GoodsId.h"
#include "platform/AnsiString.h"
#include "platform/Clock.h"
#include "tools/encoders/BarEncoders.h"
#include "tools/encoders/CodeTableGen.h"
#include "tools/encoders/SeedBlocks.h"
#include "tools/encoders/SnapshotEncoders.h"

namespace {

// 1 MiB. The limit holds for the declared Content-Length and for input in which no blank line has
// turned up yet.
constexpr std::size_t kMaxRequest = 1 << 20;

void Put8(std::vector<uint8_t>& b, uint8_t v) { b.push_back(v); }
// Low byte first, as in the frame bodies throughout: 0x1234 is appended as 34 12.
void Put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The prefix counts bytes, not characters, which matters for the Chinese login messages. It holds
// 16 bits, so a string must stay below 65536 bytes for prefix and content to agree. BodyReader::S
// reads the same form.
void PutString(std::vector<uint8_t>& b, const std::string& s)
{
    Put16(b, static_cast<uint16_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
}

// Reads of a request body that never run past its end.
struct BodyReader {
    const std::vector<uint8_t>& b;
    std::size_t at = 0;
    // Once false it stays false: later reads return 0 or an empty string and leave the position
    // alone. A caller can therefore read its fields in a row and test ok once at the end.
    bool ok = true;
    bool Need(std::size_t n)
    {
        // The subtraction cannot wrap, because the position moves only after a successful Need and
        // so never passes the end. Whoever advances it by hand must keep to that order, as Login
        // does.
        if (!ok || b.size() - at < n)
            ok = false;
        return ok;
    }
    // Little-endian, for one to four bytes, since the result holds 32 bits: the bytes 34 12 read
    // with U(2) give 0x1234.
    uint32_t U(int bytes)
    {
        if (!Need(static_cast<std::size_t>(bytes)))
            return 0;
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v |= uint32_t{b[at + static_cast<std::size_t>(i)]} << (8 * i);
        at += static_cast<std::size_t>(bytes);
        return v;
    }
    std::string S()
    {
        // If the length itself is cut off, U gives 0, and the Need that follows still fails
        // because ok is already false.
        const uint32_t n = U(2);
        if (!Need(n))
            return {};
        std::string s(reinterpret_cast<const char*>(b.data() + at), n);
        at += n;
        return s;
    }
};

// The low 12 bits of the byte sum go into the upper 12 bits and the codec into the lowest four.
// The bytes 01 02 FF sum to 0x102, which with codec 2 gives 0x1022. The sum is over the plain
// body, so a receiver reads the codec first, opens the body, and then checks it.
uint16_t CheckWord(const std::vector<uint8_t>& plain, int codec)
{
    uint32_t sum = 0;
    for (uint8_t v : plain)
        sum += v;
    return static_cast<uint16_t>(((sum & 0xFFF) << 4) | static_cast<uint32_t>(codec & 0xF));
}

// Content-Length counts the whole frame, header included. The frame is appended as a string and
// kept out of the format call, because its zero bytes would end a %s early.
std::string HttpResponse(const std::string& frame)
{
    return AnsiString::Format(
               "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: %zu\r\n\r\n", frame.size())
               .str() +
        frame;
}

// The length field is that of the body as it travels, which a key exchange makes longer than the
// plain one. The check word is passed in because it has to be computed from the plain body.
std::string FrameBytes(uint16_t type, uint32_t seq, uint16_t check, const std::vector<uint8_t>& body)
{
    FrameHeader h;
    h.type = type;
    h.seq = seq;
    h.length = static_cast<uint32_t>(body.size());
    h.check = check;
    uint8_t head[kFrameHeaderSize];
    WriteFrameHeader(head, h);
    std::string frame(reinterpret_cast<char*>(head), kFrameHeaderSize);
    frame.append(reinterpret_cast<const char*>(body.data()), body.size());
    return frame;
}

}  // namespace

// State of one client, held in m_Conns from OnAccepted to OnClosed. It has no lock of its own,
// which is why the control functions reach it through Post.
struct CQuoteServer::Connection {
    int id = 0;
    int logins = 0;
    // Once set, OnBytes takes no further request from the input and asks for the connection to be
    // closed with its reply.
    bool closeAfterSend = false;
    bool mute = false;  // reads on, answers nothing (after a garbage login reply)
    // Keys of this connection's key exchange; the counter moves with each AES body.
    CAESCoder aes;
    CXorCoder xorCoder;
    // Set when SendFrame sends a key exchange; from then on ReplyCodec picks AES or XOR by the
    // parity of keyedReplies.
    bool keyed = false;
    int keyedReplies = 0;
    // The quote subscription: pushes carry its sequence number.
    bool subscribed = false;
    uint32_t subSeq = 0;
    std::vector<uint32_t> subIds;
    // The last snapshot sent for each goods, which the next difference form is encoded against,
    // and a step count that makes successive pushes differ.
    QuoteState quotes;
    // K-line requests seen per (goods id, step code), for the series growth.
    std::map<uint64_t, int> seriesRequests;
    // An acknowledgement that names one of these numbers is counted as a cancel and removes it
    // from the list.
    std::vector<uint32_t> dataSeqs;  // sequence numbers of minute and K-line requests
};

// Prepares the data that replies draw on, so that most requests only pack or look it up, and
// registers the handlers for clock and load-balancing messages. The trade date has to be settled
// first, because the fundamentals file is generated with it.
CQuoteServer::CQuoteServer(QuoteServerOptions options) : m_Options(std::move(options)), m_Random(m_Options.seed)
{
    m_DayStart = GetTickCount64();
    m_StartSeconds = static_cast<uint32_t>(std::clamp(m_Options.minutesPerReply, 0, kSeedDayMinutes)) * 60;
    // With a code table and pushes the server plays today's session: the configured trade date is
    // replaced, and the start of the day moves up to the current session second if that is later
    // than minutesPerReply gives.
    if (m_Options.codeTableGoods > 0 && m_Options.pushIntervalMs > 0) {
        m_Options.tradeDate = SeedTodaysTradingDate();
        m_StartSeconds = std::max(m_StartSeconds, static_cast<uint32_t>(std::max(0, SeedSessionSecondsNow())));
    }
    std::vector<uint32_t> shares;
    std::vector<CSeedGoods> shareGoods;
    if (m_Options.codeTableGoods > 0) {
        m_Universe = std::make_unique<CSeedUniverse>(m_Options.seed, m_Options.codeTableGoods);
        m_CodeTableRecords = SeedCodeTable(m_Options.seed, m_Options.codeTableGoods);
        m_CodeTable = PackBlock(m_CodeTableRecords);
        // The core's shares first: the ones the data centre names.
        for (const CSeedGoods& g : CSeedUniverse::CoreShares(m_Options.seed))
            if (m_Universe->Find(g.id) != nullptr)
                shares.push_back(g.id);
        // The remaining goods that have an industry follow the core's shares. The search keeps a
        // core share from being listed twice.
        for (const CSeedGoods& g : m_Universe->Goods())
            if (!g.industry.empty() && std::find(shares.begin(), shares.end(), g.id) == shares.end())
                shares.push_back(g.id);
        for (uint32_t id : shares)
            shareGoods.push_back(*m_Universe->Find(id));
    }
    if (m_Options.fileRecords > 0) {
        // With a table, the files speak of its shares.
        m_Dividends = PackBlock(shares.empty() ? SeedDividendFile(m_Options.seed, m_Options.fileRecords)
                                               : SeedDividendFile(m_Options.seed, m_Options.fileRecords, shares));
        m_Fundamentals = PackBlock(shares.empty() ? SeedFundamentalsFile(m_Options.seed, m_Options.fileRecords)
                                                  : SeedFundamentalsFile(m_Options.seed, m_Options.fileRecords,
                                                        shareGoods, m_Options.tradeDate));
    }
    // Outside a running day the time is tradeTime plus the number of clock requests so far over
    // all connections, so the first answer is tradeTime + 1 and no two requests get the same
    // value.
    m_Handlers[kMsgClock] = [this](const QuoteRequest&, std::vector<uint8_t>* reply) {
        uint32_t clocks;
        {
            std::lock_guard<std::mutex> lock(m_Guard);
            clocks = static_cast<uint32_t>(++m_Stats.clocks);
        }
        Put32(*reply, 0);
        Put32(*reply, 0);
        Put32(*reply, m_Options.tradeDate);
        Put32(*reply, RunningDay() ? DayTime() : m_Options.tradeTime + clocks);
        return true;
    };
    // The 2 is the number of servers listed after it and must change with the list. "A" leads back
    // to this server; Port() is called when the request arrives, so a port chosen at start is the
    // one reported.
    m_Handlers[kMsgLbLogin] = [this](const QuoteRequest&, std::vector<uint8_t>* reply) {
        Put8(*reply, 1);
        PutString(*reply, "127.0.0.1");
        Put16(*reply, Port());
        Put16(*reply, 2);
        PutString(*reply, "A");
        PutString(*reply, "127.0.0.1");
        Put16(*reply, Port());
        PutString(*reply, "B");
        PutString(*reply, "127.0.0.2");
        Put16(*reply, 8001);
        return true;
    };
    m_Handlers[kMsgLbSpeed] = [](const QuoteRequest&, std::vector<uint8_t>* reply) {
        Put32(*reply, 1234);
        Put32(*reply, 5678);
        return true;
    };
}

CQuoteServer::~CQuoteServer() { Stop(); }

// Replaces a handler of the same type, the built-in ones included. Login, quotes, minutes, K-lines
// and acknowledgements return from HandleRequest before the map is searched, so a handler for them
// is not reached; code table and file requests get there only when the options provide no such
// data. The map has no lock, so register before the server runs.
void CQuoteServer::RegisterHandler(uint16_t type, Handler handler) { m_Handlers[type] = std::move(handler); }

// Loads the key that opens sealed requests and signs replies; the start fails if it is not ready.
// A next push of 0 means that none is timed yet, which ServeQuotes tests at the first
// subscription.
bool CQuoteServer::OnStarting()
{
    m_Key = std::make_unique<CServerKey>(m_Options.keyPath.empty() ? CServerKey::DefaultPath() : m_Options.keyPath);
    m_NextPush = 0;
    return m_Key->IsReady();
}

void CQuoteServer::KickAll(uint8_t flag)
{
    // Posted because m_Conns and the ciphers have no lock. The frame answers no request, so its
    // sequence number is 0, and codec 0 leaves the AES counter and the AES/XOR alternation where
    // they were.
    Post([this, flag] {
        for (auto& [id, c] : m_Conns)
            SendFrame(*c, kMsgKickOut, 0, {flag}, 0);
    });
}

void CQuoteServer::CloseAll()
{
    Post([this] { CloseAllConnections(); });
}

void CQuoteServer::PushQuotes(int rounds)
{
    Post([this, rounds] {
        for (int i = 0; i < rounds; ++i)
            PushToAll();
    });
}

void CQuoteServer::PushToAll()
{
    for (auto& [id, c] : m_Conns) {
        if (!c->subscribed)
            continue;
        // Counted before it is sent: a client that has taken in every push
        // must find them all counted.
        {
            std::lock_guard<std::mutex> lock(m_Guard);
            ++m_Stats.pushes;
        }
        // The body is built per connection, since its difference forms refer to what this very
        // client was sent last. The sequence number is that of the subscription request, by which
        // the client can match the push.
        SendFrame(*c, kMsgQuotes, c->subSeq, QuoteBody(c->subIds, false, c->quotes), ReplyCodec(*c));
    }
}

// Without an interval or without a subscriber there is nothing to wake for. The answer changes as
// soon as a subscription arrives or the last subscriber's connection closes.
uint64_t CQuoteServer::NextDeadline()
{
    bool anySubscribed = false;
    for (const auto& [id, c] : m_Conns)
        anySubscribed = anySubscribed || c->subscribed;
    if (m_Options.pushIntervalMs == 0 || !anySubscribed)
        return kNoDeadline;
    return m_NextPush;
}

void CQuoteServer::OnDeadline()
{
    // Counted from now and not from the deadline that has just passed, so a late wakeup is
    // followed by a full interval and not by a burst of pushes catching up.
    m_NextPush = GetTickCount64() + m_Options.pushIntervalMs;
    PushToAll();
}

void CQuoteServer::OnAccepted(int id)
{
    auto c = std::make_unique<Connection>();
    c->id = id;
    m_Conns.emplace(id, std::move(c));
    std::lock_guard<std::mutex> lock(m_Guard);
    ++m_Stats.connections;
}

void CQuoteServer::OnClosed(int id) { m_Conns.erase(id); }

// Returns how many bytes were used up. With one and a half requests in the input, the first is
// handled, TakeRequest returns 0 for the rest, and that half is left for a later call with more
// bytes behind it. Input that is not a usable HTTP request closes the connection and counts as
// taken whole.
std::size_t CQuoteServer::OnBytes(int id, std::string_view in, TReply* reply)
{
    Connection& c = *m_Conns.at(id);
    std::size_t taken = 0;
    while (!c.closeAfterSend) {
        const std::size_t n = TakeRequest(in.substr(taken), c);
        if (n == kBadRequest) {
            reply->close = true;
            return in.size();
        }
        if (n == 0)
            break;
        taken += n;
    }
    reply->close = c.closeAfterSend;
    return taken;
}

// Returns 0 while the request is incomplete, kBadRequest when the HTTP part is unusable, and
// otherwise the full length of the request. A faulty frame inside a sound HTTP request is counted
// and skipped without an answer; since its length is known, the connection can go on.
std::size_t CQuoteServer::TakeRequest(std::string_view in, Connection& c)
{
    // Requests: "POST ..." headers, a blank line, Content-Length bytes of frame.
    const std::size_t blank = in.find("\r\n\r\n");
    if (blank == std::string_view::npos)
        return in.size() > kMaxRequest ? kBadRequest : 0;
    std::string head(in.substr(0, blank));
    // Header names may come in any case, so the search runs on an upper-cased copy of the head.
    // The frame is cut from the untouched input.
    std::transform(head.begin(), head.end(), head.begin(),
        [](char ch) { return static_cast<char>(std::toupper(static_cast<unsigned char>(ch))); });
    const std::size_t at = head.find("CONTENT-LENGTH:");
    if (at == std::string::npos || head.compare(0, 5, "POST ") != 0)
        return kBadRequest;
    // 15 is the length of "CONTENT-LENGTH:"; strtoul skips the blanks before the digits. The limit
    // is tested before the length is added to anything, so a huge number cannot make the sum below
    // wrap.
    const std::size_t length = std::strtoul(head.c_str() + at + 15, nullptr, 10);
    if (length > kMaxRequest)
        return kBadRequest;
    if (in.size() < blank + 4 + length)
        return 0;
    const std::string_view frame = in.substr(blank + 4, length);
    QuoteRequest req;
    bool good = frame.size() >= kFrameHeaderSize;
    FrameHeader h;
    if (good) {
        h = ReadFrameHeader(reinterpret_cast<const uint8_t*>(frame.data()));
        // The frame must fill the HTTP body exactly; neither missing nor surplus bytes are
        // accepted.
        good = h.magic == kFrameMagic && frame.size() == kFrameHeaderSize + h.length;
    }
    const uint8_t codec = static_cast<uint8_t>(h.check & 0xF);
    if (good) {
        req.type = h.type;
        req.seq = h.seq;
        std::vector<uint8_t> body(frame.begin() + kFrameHeaderSize, frame.end());
        // A client may send its body sealed for the server's key (codec 3) or plain (codec 0). The
        // AES and XOR codecs are used for replies alone.
        if (codec == 3) {
            good = m_Key->OpenType2(body, &req.body);
        } else {
            good = codec == 0;
            req.body = std::move(body);
        }
        // The sum is taken over the opened body. Both words are shifted by four bits so that the
        // codec in the low bits plays no part in the comparison.
        good = good && (CheckWord(req.body, 0) >> 4) == (h.check >> 4);
    }
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        ++m_Stats.requests;
        if (good) {
            m_Stats.requestTypes.push_back(req.type);
            m_Stats.requestSeqs.push_back(req.seq);
        } else
            ++m_Stats.badRequests;
    }
    // Requests the options leave unanswered have already been counted above, so the statistics
    // show that they arrived.
    if (good && !m_Options.silent && !c.mute && !m_Options.unansweredTypes.count(req.type))
        HandleRequest(c, req, codec);
    return blank + 4 + length;
}

// Builds the plain login reply in *reply; HandleRequest sends it and reads the verdict back from
// its first byte, 0 for accepted. That byte has to stay in front.
bool CQuoteServer::Login(Connection& c, const QuoteRequest& req, std::vector<uint8_t>* reply)
{
    BodyReader r{req.body};
    const std::string user = r.S();
    const std::string password = r.S();
    r.U(4);
    r.U(2);
    // The 24 bytes are skipped by hand, and only if they are there, so that the reader's position
    // stays within the body.
    r.Need(24);
    r.at += r.ok ? 24 : 0;
    r.U(4);
    r.U(1);
    const uint32_t edition = r.U(4);
    uint8_t result = 0;
    std::string message = "欢迎";
    const auto account = m_Options.accounts.find(user);
    // A cut-off body is tested first, because its missing user name reads as an empty string and
    // would otherwise be reported as an unknown user.
    if (!r.ok) {
        result = 1;
        message = "数据错误";
    } else if (account == m_Options.accounts.end()) {
        result = 2;
        message = "用户不存在";
    } else if (account->second != password) {
        result = 3;
        message = "密码错误";
    }
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        m_Stats.lastUser = user;
        m_Stats.lastPassword = password;
        m_Stats.lastEdition = edition;
        if (result == 0)
            ++m_Stats.logins;
        else
            ++m_Stats.refusals;
    }
    Put8(*reply, result);
    PutString(*reply, message);
    PutString(*reply, "");
    // A refused login ends after the two strings; the dates and versions follow only an accepted
    // one.
    if (result == 0) {
        ++c.logins;
        Put32(*reply, m_Options.tradeDate);
        Put32(*reply, RunningDay() ? DayTime() : m_Options.tradeTime);
        Put32(*reply, 0);
        // Three pairs of trade date and 150000. ServeFile passes the same pair to ChunkBodies, so
        // the version announced here and the one given with a download must be changed together.
        for (int i = 0; i < 6; ++i)  // dividends, fundamentals, block-file versions
            Put32(*reply, i % 2 ? 150000 : m_Options.tradeDate);
        Put32(*reply, 0);
        Put32(*reply, 0);  // block 1
        Put32(*reply, 0);  // block 2
        Put32(*reply, m_Options.tradeDate);
        Put32(*reply, 0);
    }
    return true;
}

void CQuoteServer::HandleRequest(Connection& c, const QuoteRequest& req, uint8_t codec)
{
    std::vector<uint8_t> reply;
    if (req.type == kMsgLogin) {
        {
            std::lock_guard<std::mutex> lock(m_Guard);
            m_Stats.lastLoginCodec = codec;
        }
        // The configured bytes go out as they are, with neither HTTP header nor frame, and the
        // login is not evaluated. After that the connection is read and counted but no longer
        // answered.
        if (!m_Options.loginGarbage.empty()) {
            Queue(c.id, m_Options.loginGarbage);
            c.mute = true;
            return;
        }
        Login(c, req, &reply);
        const bool accepted = reply[0] == 0;
        int replyCodec = 0;
        if (m_Options.loginCodec == QuoteReplyCodec::Rsa)
            replyCodec = 3;
        else if (m_Options.loginCodec == QuoteReplyCodec::KeyExchange)
            replyCodec = 6;
        SendFrame(c, req.type, req.seq, reply, replyCodec);
        // Queued after the login reply, so the client is logged in when the kick arrives.
        if (accepted && m_Options.kickAfterLogin)
            SendFrame(c, kMsgKickOut, 0, {1}, 0);
        // The count is per connection: with closeAfterLogins 2, the connection closes after the
        // second accepted login on it, once the reply is queued.
        if (accepted && m_Options.closeAfterLogins > 0 && c.logins >= m_Options.closeAfterLogins)
            c.closeAfterSend = true;
        return;
    }
    if (req.type == kMsgCodeTable && !m_CodeTable.empty()) {
        ServeCodeTable(c, req);
        return;
    }
    if (req.type == kMsgFile && m_Options.fileRecords > 0) {
        ServeFile(c, req);
        return;
    }
    if (req.type == kMsgQuotes) {
        ServeQuotes(c, req);
        return;
    }
    if (req.type == kMsgMinutes) {
        ServeMinutes(c, req);
        return;
    }
    if (req.type == kMsgBars) {
        ServeBars(c, req);
        return;
    }
    // An acknowledgement gets no reply. It counts as a cancel only if its number belongs to a
    // minute or K-line request of this connection, and the number is then erased, so repeating it
    // counts nothing.
    if (req.type == kMsgAck) {
        if (std::find(c.dataSeqs.begin(), c.dataSeqs.end(), req.seq) != c.dataSeqs.end()) {
            std::erase(c.dataSeqs, req.seq);
            std::lock_guard<std::mutex> lock(m_Guard);
            ++m_Stats.cancels;
        }
        return;
    }
    const auto handler = m_Handlers.find(req.type);
    // A handler that returns false leaves the request unanswered, just like a type nobody
    // registered.
    if (handler == m_Handlers.end() || !handler->second(req, &reply))
        return;
    SendFrame(c, req.type, req.seq, reply, ReplyCodec(c));
}

void CQuoteServer::ServeFile(Connection& c, const QuoteRequest& req)
{
    // One byte of kind and two 32-bit words make nine bytes; a shorter request gets no answer and
    // is not recorded.
    if (req.body.size() < 9)
        return;
    auto get32 = [&](std::size_t at) {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= static_cast<uint32_t>(req.body[at + static_cast<std::size_t>(i)]) << (8 * i);
        return v;
    };
    const uint8_t kind = req.body[0];
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        m_Stats.fileKinds.push_back(kind);
        m_Stats.lastFileDate = get32(1);
        m_Stats.lastFileTime = get32(5);
    }
    static const std::vector<uint8_t> kNone;
    // The block file is packed anew for a request of kind 5, while dividends and fundamentals were
    // packed in the constructor. The reference below may refer to this local, so it must live as
    // long as the reference. An unknown kind yields an empty file.
    const std::vector<uint8_t> blocks = kind == 5 ? SeedPackedBlockFile(m_Options.seed, m_CodeTableRecords) : kNone;
    const std::vector<uint8_t>& file = kind == 1 ? m_Dividends : kind == 2 ? m_Fundamentals : blocks;
    const auto bodies = ChunkBodies(file, m_Options.chunkSize, true, m_Options.tradeDate, 150000);
    bool cut = false;
    // A cut needs a second chunk to fall into, so downloads of a single chunk are neither cut nor
    // counted. With cutFileDownloads 1, the first longer download breaks off and the next one is
    // complete.
    if (bodies.size() >= 2) {
        std::lock_guard<std::mutex> lock(m_Guard);
        cut = m_Stats.cutDownloads < m_Options.cutFileDownloads;
        m_Stats.cutDownloads += cut ? 1 : 0;
    }
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        if (cut && i == 1) {
            // Half of the second chunk's response goes out before the close, so the client loses
            // the connection in the middle of a frame. It bypasses SendFrame and travels plain,
            // also on a keyed connection.
            const std::string response =
                HttpResponse(FrameBytes(req.type, req.seq, CheckWord(bodies[i], 0), bodies[i]));
            Queue(c.id, response.substr(0, response.size() / 2));
            c.closeAfterSend = true;
            return;
        }
        SendFrame(c, req.type, req.seq, bodies[i], ReplyCodec(c));
    }
}

// The call itself moves the count, so call it once per frame. The login reply that carries the
// keys has codec 6; the replies after it get 2 (AES), 1 (XOR), 2, 1 and so on.
int CQuoteServer::ReplyCodec(Connection& c)
{
    // After a key exchange the replies alternate between AES and XOR.
    if (c.keyed)
        return (c.keyedReplies++ % 2) ? 1 : 2;
    return 0;
}

void CQuoteServer::ServeCodeTable(Connection& c, const QuoteRequest& req)
{
    uint32_t size = 0;
    uint16_t crc = 0;
    // The client names the size and CRC of the packed table it holds. A shorter body leaves both
    // at 0, which cannot match a served table, so the whole table is sent.
    if (req.body.size() >= 6) {
        for (int i = 0; i < 4; ++i)
            size |= static_cast<uint32_t>(req.body[static_cast<std::size_t>(i)]) << (8 * i);
        crc = static_cast<uint16_t>(req.body[4] | req.body[5] << 8);
    }
    // Both values are compared with the packed table and not with the unpacked records. On a match
    // the chunks are made from an empty vector, so the reply tells the client that there is
    // nothing new.
    const bool unchanged = size == m_CodeTable.size() && crc == Crc16(m_CodeTable.data(), m_CodeTable.size());
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        m_Stats.lastLocalSize = size;
        m_Stats.lastLocalCrc = crc;
        ++(unchanged ? m_Stats.codeTablesUnchanged : m_Stats.codeTables);
    }
    for (const auto& body : ChunkBodies(unchanged ? std::vector<uint8_t>{} : m_CodeTable, m_Options.chunkSize))
        SendFrame(c, req.type, req.seq, body, ReplyCodec(c));
}

// Seals the body with the given codec, frames it and queues it. The AES counter moves on with the
// bytes encrypted, so frames have to be sealed in the order they are sent. The check word is
// computed from the plain body whatever the codec.
void CQuoteServer::SendFrame(Connection& c, uint16_t type, uint32_t seq, const std::vector<uint8_t>& plain, int codec)
{
    std::vector<uint8_t> body = plain;
    // A codec without a branch below sends the body plain and is shown as 0, so the frame states
    // what was really done to it.
    int shownCodec = codec;
    if (codec == 1) {
        c.xorCoder.Crypt(body.data(), body.size());
    } else if (codec == 2) {
        c.aes.CtrCrypt(body.data(), body.size());
    } else if (codec == 3) {
        body = m_Key->SignType1(plain);
    } else if (codec == 6) {
        // Key block: AES bits, key, counter, XOR key length, XOR key.
        std::vector<uint8_t> block;
        Put16(block, 128);
        uint8_t key[16], counter[16], xorKey[8];
        // The keys come from the server's seeded generator, so the same seed and the same course
        // of requests give the same keys. With the length fields the block has 2 + 16 + 16 + 1 + 8
        // = 43 bytes.
        for (auto& v : key)
            v = static_cast<uint8_t>(m_Random());
        for (auto& v : counter)
            v = static_cast<uint8_t>(m_Random());
        for (auto& v : xorKey)
            v = static_cast<uint8_t>(m_Random());
        block.insert(block.end(), key, key + 16);
        block.insert(block.end(), counter, counter + 16);
        Put8(block, sizeof xorKey);
        block.insert(block.end(), xorKey, xorKey + sizeof xorKey);
        // The keys must be set before the reply is encrypted below: the login body uses up the
        // start of the counter stream, and the next AES reply goes on from there. The client gets
        // the starting counter in the block.
        c.aes.SetKey(key, 128, counter);
        c.xorCoder.SetKey(xorKey, sizeof xorKey);
        c.keyed = true;
        const std::vector<uint8_t> sealed = m_Key->SignType1(block);
        std::vector<uint8_t> rest = plain;
        c.aes.CtrCrypt(rest.data(), rest.size());
        body.clear();
        // The length byte tells the client where the signed block ends and the encrypted reply
        // begins. One byte limits the signed block to 255 bytes.
        Put8(body, static_cast<uint8_t>(sealed.size()));
        body.insert(body.end(), sealed.begin(), sealed.end());
        body.insert(body.end(), rest.begin(), rest.end());
    } else {
        shownCodec = 0;
    }
    const std::string frame = FrameBytes(type, seq, CheckWord(plain, shownCodec), body);
    std::string response = HttpResponse(frame);
    if (m_Options.mutate)
        response = Damage(std::move(response), response.size() - frame.size());
    Queue(c.id, response);
}

// Returns a broken variant of a finished response, picked by the seeded generator, so a run can be
// repeated. The header length separates the frame from its HTTP head; most cases write a new head,
// whose length text is given apart from the body so that the two can disagree.
std::string CQuoteServer::Damage(std::string response, std::size_t headerLength)
{
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        ++m_Stats.damaged;
    }
    const std::string frame = response.substr(headerLength);
    const auto withLength = [](const std::string& body, const std::string& lengthText) {
        return "HTTP/1.1 200 OK\r\nContent-Length: " + lengthText + "\r\n\r\n" + body;
    };
    switch (m_Random() % 9) {
    case 0:  // a body shorter than its frame header says
        return withLength(frame.substr(0, frame.size() - 1), std::to_string(frame.size() - 1));
    case 1:  // a length above the limit
        return withLength(frame, "2000000");
    case 2:  // a negative length
        return withLength(frame, "-5");
    case 3: {  // zero bytes and junk before the response, then a broken check word
        std::string f = frame;
        f[12] = static_cast<char>(f[12] ^ 0x10);
        // The count of 6 is needed: the text starts with zero bytes, and without a length the
        // string would be empty.
        return std::string("\0\0junk", 6) + withLength(f, std::to_string(f.size()));
    }
    case 4: {  // a frame of fewer than 16 bytes
        const std::string f = frame.substr(0, 10);
        return withLength(f, std::to_string(f.size()));
    }
    case 5: {  // no magic in the body
        std::string f = frame;
        f[0] = 'x';
        return withLength(f, std::to_string(f.size()));
    }
    case 6: {  // a body length field far beyond the body
        std::string f = frame;
        f[8] = f[9] = f[10] = static_cast<char>(0xFF);
        return withLength(f, std::to_string(f.size()));
    }
    case 7:  // two frames in one body
        return withLength(frame + frame, std::to_string(2 * frame.size()));
    default: {  // no Content-Length at all, then more bytes than any message may hold
        return "HTTP/1.1 200 OK\r\nX: y\r\n\r\n" + frame;
    }
    }
}

// The same bytes that SendFrame queues for codec 0 when no damage is asked for, but without a
// connection or keys.
std::string CQuoteServer::PlainResponse(uint16_t type, uint32_t seq, const std::vector<uint8_t>& body)
{
    return HttpResponse(FrameBytes(type, seq, CheckWord(body, 0), body));
}

// ---- quotes, minutes and K-lines ----

namespace {

enum class GoodsKind { Quote, HK, Futures };

// Decides both the snapshot encoder and whether a goods is served with level 2 data, so
// EncodeSnapshot, QuoteBody and DaySnapshot have to take their answer from here.
GoodsKind KindOf(uint32_t id)
{
    const uint8_t market = GoodsMarket(id);
    if (market == 4)
        return GoodsKind::Futures;
    if (market == 3 || market == 5)
        return GoodsKind::HK;
    return GoodsKind::Quote;
}

// Outside the table: Shanghai and the Hong Kong index market travel in
// tenths; the rest in stored units.
bool PlainScale10(uint32_t id)
{
    const uint8_t market = GoodsMarket(id);
    return market == 0 || market == 5;
}

// Both values come to 10500 on the wire: QuoteBody divides the 105000 by ten where the goods
// travels in tenths.
uint32_t PlainPreClose(uint32_t id) { return PlainScale10(id) ? 105000 : 10500; }

// Without a previous snapshot this writes the full form, otherwise the difference to it. A
// difference that cannot be expressed is thrown as std::invalid_argument, which QuoteBody catches.
void EncodeSnapshot(CBitWriter& w, uint32_t id, uint32_t preClose, bool scale10, const CQuoteSnapshot& s,
    const CQuoteSnapshot* prev)
{
    CSnapshotPlan plan;
    plan.level2 = KindOf(id) != GoodsKind::HK;
    plan.scale10 = scale10;
    switch (KindOf(id)) {
    case GoodsKind::Futures:
        EncodeFuturesSnapshot(w, preClose, s, prev, plan);
        break;
    case GoodsKind::HK:
        EncodeHKSnapshot(w, preClose, s, prev, plan);
        break;
    default:
        EncodeQuoteSnapshot(w, GoodsMarket(id), preClose, s, prev, plan);
        break;
    }
}

void PutBytes(std::vector<uint8_t>& b, const std::vector<uint8_t>& bytes)
{
    b.insert(b.end(), bytes.begin(), bytes.end());
}

// Type 3 asks for intraday bars, any other for daily ones (1). 30 is tested before 5 because its
// multiples are multiples of 5 too: a period word of 60 gives 4, 15 gives 3, and 0 or 1 gives 2.
// Series turns these codes into steps of 30, 5 and 1 minutes.
int16_t StepCodeOf(uint16_t type, uint16_t periodWord)
{
    if (type != 3)
        return 1;
    if (periodWord != 0 && periodWord % 30 == 0)
        return 4;
    if (periodWord != 0 && periodWord % 5 == 0)
        return 3;
    return 2;
}

}  // namespace

// A binary search, so it depends on the ascending ids. It writes exactly eight bytes, with no
// terminating zero added, and leaves name untouched when the id is not in the table.
bool CQuoteServer::TableName(uint32_t id, char* name) const
{
    // 12-byte records {u32 id, 8-byte name}, ascending id.
    const std::vector<uint8_t>& t = m_CodeTableRecords;
    std::size_t lo = 0, hi = t.size() / 12;
    while (lo < hi) {
        const std::size_t mid = (lo + hi) / 2;
        const uint8_t* r = t.data() + mid * 12;
        const uint32_t at = r[0] | r[1] << 8 | r[2] << 16 | static_cast<uint32_t>(r[3]) << 24;
        if (at == id) {
            std::memcpy(name, r + 4, 8);
            return true;
        }
        if (at < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

// Null for an id outside the table or when no table is served. The callers take null as the sign
// to fall back on sample data.
const CSeedGoods* CQuoteServer::TableGoods(uint32_t id) const { return m_Universe ? m_Universe->Find(id) : nullptr; }

uint32_t CQuoteServer::PreCloseOf(uint32_t id) const
{
    const CSeedGoods* g = TableGoods(id);
    return g ? g->preClose : PlainPreClose(id);
}

bool CQuoteServer::Scale10Of(uint32_t id) const
{
    // A goods of the table travels in the units the client multiplies its
    // wire prices by, so the full form's base is the wire previous close.
    return TableGoods(id) ? SeedWireFactor(id) == 10 : PlainScale10(id);
}

// The start of the day plus the time since construction, if the day runs. The sum is made in 64
// bits and capped at the end of the session, so a server left running stays at the close.
uint32_t CQuoteServer::DaySeconds() const
{
    uint64_t seconds = m_StartSeconds;
    if (RunningDay())
        seconds += (GetTickCount64() - m_DayStart) / 1000;
    return static_cast<uint32_t>(std::min<uint64_t>(seconds, kSeedDayMinutes * 60));
}

uint32_t CQuoteServer::DayTime() const
{
    // The morning runs from 09:30, the afternoon from 13:00.
    const uint32_t s = DaySeconds();
    // The first 7200 seconds are the morning. 3725 seconds are 10:32:05, returned as 103205;
    // second 7200 is already 13:00:00, or 130000.
    const uint32_t clock = s < 7200 ? 9 * 3600 + 30 * 60 + s : 13 * 3600 + (s - 7200);
    return clock / 3600 * 10000 + clock / 60 % 60 * 100 + clock % 60;
}

// The day as it stands at DaySeconds: the complete minutes come from the model, and the minute
// under way is estimated on top. The step varies price and book from push to push, and the same
// seed, time and step give the same snapshot.
CQuoteSnapshot CQuoteServer::DaySnapshot(const CSeedGoods& g, const CQuoteSnapshot* prev, uint32_t step) const
{
    const CSeedDayModel day(m_Options.seed, g, m_Options.tradeDate);
    const uint32_t seconds = DaySeconds();
    const int minutes = static_cast<int>(seconds / 60);
    CSeedBar bar = day.DaySoFar(minutes);
    const uint32_t factor = SeedWireFactor(g.id);
    // The minute under way: its share of the volume so far, and a price that
    // moves a tick or two about the last close with each push.
    int64_t volume = bar.volume;
    // In proportion to the seconds passed and rounded down to whole hundreds: of a minute's 6500,
    // half a minute gives 3250 and so 3200. After the last minute there is no path entry to read,
    // hence the test.
    if (minutes < kSeedDayMinutes)
        volume += day.Path(0)[static_cast<std::size_t>(minutes)].volume * (seconds % 60) / 60 / 100 * 100;
    // A two-thousandth of the previous close in steps of ten, at least 10: 105000 gives 52 and so
    // 50, while 10500 gives 5 and so 10.
    const uint32_t tick = std::max<uint32_t>(10, g.preClose / 2000 / 10 * 10);
    // A value from -2 to 2. As 7 leaves 2 when divided by 5, five successive steps visit all five
    // values. The cast comes before the subtraction, which would wrap in unsigned arithmetic.
    const int64_t wobble =
        minutes >= kSeedDayMinutes ? 0 : static_cast<int64_t>((m_Options.seed * 31u + g.id + step * 7u) % 5) - 2;
    const uint32_t last = static_cast<uint32_t>(std::max<int64_t>(10, static_cast<int64_t>(bar.close) + wobble * tick));
    // The minute under way trades on the side its price moved to.
    const int64_t outer = bar.outerVolume + SeedOuterVolume(volume - bar.volume, bar.close, last);
    CDayFigures f;
    f.time = DayTime();
    f.open = bar.open / factor;
    f.last = last / factor;
    // The moved price may leave the range of the complete minutes, so high and low are widened to
    // include it. The division turns stored units into the wire units of the snapshot.
    f.high = std::max(bar.high, last) / factor;
    f.low = std::min(bar.low, last) / factor;
    f.volume = volume;
    f.outerVolume = outer;
    f.amount = bar.amount + SeedAmount(g.id, volume - bar.volume, last);
    const uint8_t market = GoodsMarket(g.id);
    return MakeDaySnapshot(m_Options.seed * 7919u + g.id + step, market, f, prev, KindOf(g.id) != GoodsKind::HK);
}

// Builds the body of a subscription reply or a push and records in state what was sent, so call it
// once per body that really goes out. A goods without a recorded snapshot gets the full form even
// when full is false.
std::vector<uint8_t> CQuoteServer::QuoteBody(const std::vector<uint32_t>& ids, bool full, QuoteState& state) const
{
    ++state.step;
    std::vector<uint8_t> out;
    std::vector<uint32_t> served;
    // Zero ids are dropped before the count is written, so that the count matches the entries that
    // follow.
    for (uint32_t id : ids)
        if (id != 0)
            served.push_back(id);
    Put16(out, static_cast<uint16_t>(served.size()));
    for (uint32_t id : served) {
        const uint8_t market = GoodsMarket(id);
        const bool level2 = KindOf(id) != GoodsKind::HK;
        const uint32_t preClose = PreCloseOf(id);
        const bool scale10 = Scale10Of(id);
        const CSeedGoods* goods = TableGoods(id);
        auto prev = state.prev.find(id);
        const bool fullForm = full || prev == state.prev.end();
        CQuoteSnapshot next;
        CBitWriter dynamic;
        if (fullForm) {
            next = goods != nullptr ? DaySnapshot(*goods, nullptr, state.step)
                                    : MakeSampleSnapshot(m_Options.seed + id, market, preClose / (scale10 ? 10 : 1), level2);
            EncodeSnapshot(dynamic, id, preClose, scale10, next, nullptr);
        } else {
            next = goods != nullptr ? DaySnapshot(*goods, &prev->second, state.step)
                                    : MakeSampleFollowUp(m_Options.seed * 7919u + id + state.step, market, prev->second, level2);
            try {
                EncodeSnapshot(dynamic, id, preClose, scale10, next, &prev->second);
            } catch (const std::invalid_argument&) {
                // A book the difference form cannot carry travels whole.
                dynamic = CBitWriter();
                // Only the snapshot is written in full here. The entry keeps the short form's
                // mark, without name and static data.
                EncodeSnapshot(dynamic, id, preClose, scale10, next, nullptr);
            }
        }
        // Stored after encoding, because until then the old snapshot is the base of the
        // difference. The next push builds on this one.
        state.prev[id] = next;
        const bool index = std::find(kIndexStatIds.begin(), kIndexStatIds.end(), id) != kIndexStatIds.end();
        Put32(out, id);
        // 0x17 marks an entry that carries name, previous close and static data before the
        // snapshot; 0x02 marks one that carries the snapshot without them.
        Put8(out, static_cast<uint8_t>(fullForm ? 0x17 : 0x02));
        if (fullForm) {
            char name[8] = {};
            // A goods of the served code table is pushed under the same name,
            // so a client's table still matches after the pushes.
            if (!TableName(id, name)) {
                const std::string text = AnsiString::Format("G%u", id).str();
                // The field holds eight bytes: a shorter text keeps the zeros behind it, and a
                // longer one is cut.
                std::memcpy(name, text.data(), std::min<std::size_t>(text.size(), 8));
            }
            out.insert(out.end(), name, name + 8);
            PutString(out, goods != nullptr ? goods->latin : "Goods " + std::to_string(id));
            Put32(out, preClose);
            Put32(out, 0x100u + market);
            CStaticQuoteData d;
            d.date = m_Options.tradeDate;
            const uint32_t m = scale10 ? 10 : 1;
            if (goods != nullptr) {
                // Close before yesterday, 10- and 5-day closes, the day's
                // limits; then the 20-day and week closes, settlements.
                const CSeedDayModel day(m_Options.seed, *goods, m_Options.tradeDate);
                // Rounds to whole tens of stored units: a previous close of 105030 gives 115533 as
                // the upper limit, sent as 115530.
                const auto tenth = [](double v) { return static_cast<uint32_t>(std::llround(v / 10.0)) * 10u; };
                d.prices[0] = day.Day(2).close;
                d.prices[1] = day.Day(11).close;
                d.prices[2] = day.Day(6).close;
                d.prices[3] = tenth(preClose * 1.1);
                d.prices[4] = tenth(preClose * 0.9);
                d.prices[5] = day.Day(21).close;
                d.prices[6] = day.Day(5).close;
                d.prices[7] = preClose;
                d.prices[8] = preClose;
                // The last five days' average volume, which the volume
                // ratio is measured against; shares about a hundred days'
                // volume.
                int64_t fiveDays = 0;
                for (int back = 1; back <= 5; ++back)
                    fiveDays += day.Day(back).volume;
                d.averageVolume = MakePacked(fiveDays / 5);
                d.previousVolume = MakePacked(day.Day(1).volume);
                d.circulating = MakePacked(day.TypicalDayVolume() * 100);
                d.total = MakePacked(day.TypicalDayVolume() * 130);
            } else {
                // Nine prices around the previous close, with the close itself in the middle:
                // 105000 in tenths gives 101000 up to 109000. The negative steps wrap as unsigned
                // numbers and come out right in the sum.
                for (int k = 0; k < 9; ++k)
                    d.prices[k] = preClose + static_cast<uint32_t>((k - 4) * 100) * m;
                d.circulating = MakePacked(123456789);
                d.total = MakePacked(987654321);
                d.averageVolume = MakePacked(5000);
            }
            CBitWriter st;
            if (KindOf(id) == GoodsKind::Futures)
                EncodeStaticQuote2(st, preClose, d, scale10);
            else
                EncodeStaticQuote(st, preClose, d, scale10);
            PutBytes(out, st.Finish());
            // Prefix "N" and trading status 1.
            Put32(out, 'N');
            Put8(out, 1);
        }
        PutBytes(out, dynamic.Finish());
        Put8(out, index ? 1 : 0);
        if (index) {
            Put8(out, 3);
            for (uint32_t k = 0; k < 3; ++k)
                Put32(out, 3000000 + state.step * 10 + k);
            const uint16_t counts[6] = {static_cast<uint16_t>(500 + state.step % 100), 100, 400, 7, 8, 9};
            for (uint16_t v : counts)
                Put16(out, v);
        }
    }
    return out;
}

void CQuoteServer::ServeQuotes(Connection& c, const QuoteRequest& req)
{
    BodyReader r{req.body};
    const uint32_t n = r.U(2);
    std::vector<uint32_t> ids;
    // The loop ends at the first id that is missing, so a large count in front of a short body
    // costs no further rounds. Such a request leaves an earlier subscription as it was.
    for (uint32_t i = 0; i < n && r.ok; ++i)
        ids.push_back(r.U(4));
    if (!r.ok) {
        std::lock_guard<std::mutex> lock(m_Guard);
        ++m_Stats.badRequests;
        return;
    }
    // The first push comes an interval after the first subscription, timed
    // before its reply goes out, so a client that has the reply knows the
    // interval runs.
    if (m_NextPush == 0)
        m_NextPush = GetTickCount64() + m_Options.pushIntervalMs;
    c.subscribed = true;
    // Replaces the earlier subscription whole: the ids are not merged, and later pushes carry the
    // new sequence number.
    c.subSeq = req.seq;
    c.subIds = ids;
    // A new subscription starts every goods from a full snapshot.
    c.quotes.prev.clear();
    const std::vector<uint8_t> body = QuoteBody(ids, true, c.quotes);
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        ++m_Stats.subscriptions;
        m_Stats.lastSubscribedIds = ids;
    }
    SendFrame(c, kMsgQuotes, req.seq, body, ReplyCodec(c));
}

// The minutes of the trading date as far as the day has passed; goods outside the table get sample
// minutes from the seed and their id.
std::vector<CMinute> CQuoteServer::Minutes(uint32_t goodsId) const
{
    const CSeedGoods* g = TableGoods(goodsId);
    if (g == nullptr)
        return MakeSampleMinutes(m_Options.seed ^ goodsId, goodsId, m_Options.minutesPerReply, CMinuteReplyOptions{});
    const CSeedDayModel day(m_Options.seed, *g, m_Options.tradeDate);
    const CSeedMinutePath path = day.Path(0);
    const bool futures = IsFuturesID(goodsId);
    std::vector<CMinute> out;
    int64_t volume = 0;
    int64_t weighted = 0;
    for (int k = 0; k < DayMinutes(); ++k) {
        const CSeedMinute& s = path[static_cast<std::size_t>(k)];
        CMinute m;
        m.time = static_cast<uint16_t>(SeedMinuteTime(k));
        m.price = s.close;
        m.volume = MakePacked(s.volume);
        m.amount = MakePacked(SeedAmount(goodsId, s.volume, s.close));
        volume += s.volume;
        // Prices are weighted by volume: 100 at 10000 and then 300 at 10400 average 10300. The
        // divisor of at least 1 covers a day that has had no volume yet, whose average is 0.
        weighted += s.volume * s.close;
        // The average price of the day so far, stored units.
        m.averagePrice = static_cast<uint32_t>(weighted / std::max<int64_t>(volume, 1));
        // For futures the trades field carries a packed figure that starts from 50000 and grows
        // with the volume, not a count of trades.
        if (futures) {
            m.trades = MakePacked(50000 + volume / 100).GetRawData();
        } else {
            m.trades = static_cast<uint32_t>(s.volume / 500 + 1);
            m.price2 = s.close;
            m.price3 = s.close;
            m.volume2 = MakePacked(s.volume / 2);
            // The remainder and not a second half, so that both parts add up to the minute's
            // volume when it is odd: 7 splits into 3 and 4.
            m.volume3 = MakePacked(s.volume - s.volume / 2);
        }
        out.push_back(m);
    }
    return out;
}

// Bars in ascending time, at most kMaxSeriesBars of them. ServeBars compares the client's summary
// with this series, so past bars must come out the same on every call.
std::vector<CDay> CQuoteServer::Series(uint32_t goodsId, int16_t stepCode) const
{
    const CSeedGoods* g = TableGoods(goodsId);
    if (g == nullptr) {
        CBarReplyOptions o;
        o.stepCode = stepCode;
        return MakeSampleBars(m_Options.seed * 31u + goodsId + static_cast<uint32_t>(stepCode), goodsId,
            kMaxSeriesBars, o, stepCode == 1);
    }
    const CSeedDayModel day(m_Options.seed, *g, m_Options.tradeDate);
    // Bars count hands and whole currency units.
    auto toDay = [goodsId](uint32_t key, const CSeedBar& b) {
        CDay d;
        d.key = key;
        d.open = b.open;
        d.high = b.high;
        d.low = b.low;
        d.close = b.close;
        d.volume = MakePacked(VolumeToHands(b.volume, goodsId));
        d.amount = MakePacked(b.amount / GetAmountDivisor(goodsId));
        d.outerVolume = MakePacked(VolumeToHands(b.outerVolume, goodsId));
        d.trades = static_cast<uint32_t>(b.volume / 500);
        return d;
    };
    std::vector<CDay> out;
    if (stepCode == 1) {
        for (const CSeedBar& b : day.Days(kMaxSeriesBars, DayMinutes()))
            out.push_back(toDay(b.date, b));
        return out;
    }
    // Intraday bars of 1, 5 or 30 minutes from the minute paths of the last
    // days, the trading date as far as it has passed.
    const int step = stepCode == 3 ? 5 : stepCode == 4 ? 30 : 1;
    const int barsPerDay = kSeedDayMinutes / step;
    // One day more than the full bars need, since the trading date may have few bars or none. The
    // loop runs down to day 0, the trading date itself.
    const int days = std::min(CSeedDayModel::kDays, kMaxSeriesBars / barsPerDay + 1);
    for (int back = days; back >= 0; --back) {
        const CSeedMinutePath path = day.Path(back);
        const uint32_t date = KSTradingDayBefore(m_Options.tradeDate, back);
        const int minutes = back == 0 ? DayMinutes() : kSeedDayMinutes;
        // Only complete bars are made: with 12 minutes passed and a step of 5 there are two, and
        // the third appears at minute 15.
        for (int first = 0; first + step <= minutes; first += step) {
            CSeedBar b;
            // A bar opens at the close of the minute before it. The day's first bar has none and
            // opens at the close of its own first minute.
            const uint32_t open = first == 0 ? path[0].close : path[static_cast<std::size_t>(first - 1)].close;
            b.open = b.high = b.low = b.close = open;
            for (int k = first; k < first + step; ++k) {
                const CSeedMinute& m = path[static_cast<std::size_t>(k)];
                b.high = std::max(b.high, m.close);
                b.low = std::min(b.low, m.close);
                // Here b.close is still the price before this minute, which decides the side the
                // volume counts for. The line has to stay above the one that moves the close.
                b.outerVolume += SeedOuterVolume(m.volume, b.close, m.close);
                b.close = m.close;
                b.volume += m.volume;
                b.amount += SeedAmount(goodsId, m.volume, m.close);
            }
            // The date loses its 20000000 so that four digits of time fit behind it in 32 bits:
            // 20240105 becomes 2401050000 plus the time of the bar's last minute.
            out.push_back(toDay((date - 20000000u) * 10000u + SeedMinuteTime(first + step - 1), b));
        }
    }
    // The surplus is cut at the front, so the newest bars are kept.
    if (out.size() > static_cast<std::size_t>(kMaxSeriesBars))
        out.erase(out.begin(), out.end() - kMaxSeriesBars);
    return out;
}

void CQuoteServer::ServeMinutes(Connection& c, const QuoteRequest& req)
{
    BodyReader r{req.body};
    const uint32_t goodsId = r.U(4);
    if (!r.ok) {
        std::lock_guard<std::mutex> lock(m_Guard);
        ++m_Stats.badRequests;
        return;
    }
    // Noted before the reply goes out, so that an acknowledgement with this number can be counted
    // as a cancel.
    c.dataSeqs.push_back(req.seq);
    std::vector<uint8_t> body;
    Put32(body, goodsId);
    Put32(body, m_Options.tradeDate);
    CBitWriter w;
    EncodeMinutes(w, goodsId, Minutes(goodsId), CMinuteReplyOptions{});
    PutBytes(body, w.Finish());
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        ++m_Stats.minuteRequests;
    }
    SendFrame(c, kMsgMinutes, req.seq, body, ReplyCodec(c));
}

// Sends the bars the client lacks: if its summary fits the series, just those after its last one,
// otherwise the whole visible series with a reset mark in front.
void CQuoteServer::ServeBars(Connection& c, const QuoteRequest& req)
{
    // Goods id, type, period word, multiplier, start, then the summary of
    // what the client holds: cached count, first and last key, 8-bit check.
    BodyReader r{req.body};
    const uint32_t goodsId = r.U(4);
    const uint16_t type = static_cast<uint16_t>(r.U(2));
    const uint16_t periodWord = static_cast<uint16_t>(r.U(2));
    r.U(2);
    r.U(4);
    const uint32_t cached = r.U(4);
    const uint32_t firstKey = r.U(4);
    const uint32_t lastKey = r.U(4);
    const uint8_t check = static_cast<uint8_t>(r.U(1));
    if (!r.ok) {
        std::lock_guard<std::mutex> lock(m_Guard);
        ++m_Stats.badRequests;
        return;
    }
    c.dataSeqs.push_back(req.seq);
    const int16_t stepCode = StepCodeOf(type, periodWord);
    const std::vector<CDay> series = Series(goodsId, stepCode);
    // The step code is between 1 and 4 and fits the low eight bits, so goods and step together
    // give a key of their own.
    const uint64_t key = (uint64_t{goodsId} << 8) | static_cast<uint64_t>(stepCode);
    const int seen = c.seriesRequests[key]++;
    // A running day shows the whole series, up to the day so far.
    const std::size_t visible = RunningDay() ? series.size()
                                             : std::min(series.size(),
                                                   static_cast<std::size_t>(std::min(kMaxSeriesBars,
                                                       std::max(0, m_Options.barsPerSeries + seen * m_Options.barsGrowth))));

    // The client's summary matches when it names a run of the series from
    // its first bar whose records sum to its check.
    std::size_t from = 0;
    bool reset = true;
    // The order of the tests matters: cached must be known to lie between 1 and visible, which is
    // at most the series' size, before series[cached - 1] is read.
    if (cached > 0 && cached <= visible && !series.empty() && series[0].key == firstKey && series[cached - 1].key == lastKey) {
        uint32_t sum = 0;
        for (std::size_t i = 0; i < cached; ++i)
            sum += SenderDaySum(series[i]);
        // The sum is compared in its low eight bits. With 102 bars visible and 100 cached, a match
        // sends the last two; with equal counts the reply holds no bars.
        if (static_cast<uint8_t>(sum) == check) {
            reset = false;
            from = cached;
        }
    }
    CBitWriter w;
    w.WriteBits(reset ? 1 : 0, 1);
    // The visible count, the first key and the trade date go out with a reset only, since a client
    // that keeps its bars already has the start of the series.
    if (reset) {
        w.WriteBits(0, 1);
        w.WriteCode(static_cast<uint32_t>(visible), BarCodes13);
        w.WriteBits(visible > 0 ? series[0].key : 0, 32);
        w.WriteBits(1, 1);
        w.WriteDelta(DateToDateCode(m_Options.tradeDate), BarCodes14);
    }
    const std::vector<CDay> bars(series.begin() + static_cast<std::ptrdiff_t>(from),
        series.begin() + static_cast<std::ptrdiff_t>(std::max(from, visible)));
    CBarReplyOptions o;
    o.stepCode = stepCode;
    EncodeBars(w, goodsId, bars, o);
    std::vector<uint8_t> body = w.Finish();
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        ++m_Stats.barRequests;
        m_Stats.barResets += reset ? 1 : 0;
        m_Stats.lastBarsSent = static_cast<int>(bars.size());
        m_Stats.lastBarRequest = req.body;
    }
    SendFrame(c, kMsgBars, req.seq, body, ReplyCodec(c));
}
