/*
 * Changes reply frames on their way out so that a client can be tried against broken data. Apply
 * walks the buffer frame by frame, Pick decides by count, hold state and limit whether a frame is
 * hit, and DamageFrame draws a kind, logs it and appends the altered bytes. The draws come from
 * one seeded generator, so a draw added or moved changes the later ones of a run. The rest reads
 * the command-line options and the commands that hold damage back or let it go.
 */
#include "tools/dcserver/Damage.h"

#include <lzma.h>

#include <array>
#include <utility>

#include "tools/encoders/KSPack.h"
#include "tools/webserver/LoopbackServer.h"

namespace {

constexpr uint16_t kTypeLogin = 3001;
constexpr uint16_t kTypePacked = 72;
constexpr std::size_t kHeader = 12;
// An outer header of 12 bytes, two bytes, then an inner header of 12: the inner header starts at
// 14 and the LZMA stream at 26.
constexpr std::size_t kPackedBody = 26;

// Indexed by KSDamageKind, so the order must be the enum's; a missing entry would leave a null
// pointer at the end.
constexpr std::array<const char*, kKSDamageKinds> kNames = {"field-flip", "field-cut", "number-huge", "stream",
    "inner-total", "outer-total", "archive-cut", "archive-flip", "archive-hostile", "frame-unsound", "cut-and-close"};

uint32_t Get32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void Put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void SetTotal(KSBytes& frame) { Put32(frame.data(), static_cast<uint32_t>(frame.size())); }

// The plain frame a packed reply carries: its inner header and the body
// liblzma unpacks. Empty when the stream does not unpack (it was packed by
// this server, so that does not happen short of a fault here).
KSBytes Unpack(const KSBytes& packed)
{
    if (packed.size() < kPackedBody)
        return {};
    const uint32_t inner = Get32(packed.data() + 14);
    if (inner < kHeader)
        return {};
    // The inner header travels unpacked and its total counts itself, so a total of 112 leaves 100
    // bytes for the decoder to fill.
    KSBytes plain(packed.begin() + 14, packed.begin() + kPackedBody);
    plain.resize(inner);
    lzma_stream strm = LZMA_STREAM_INIT;
    if (lzma_alone_decoder(&strm, UINT64_MAX) != LZMA_OK)
        return {};
    strm.next_in = packed.data() + kPackedBody;
    strm.avail_in = packed.size() - kPackedBody;
    strm.next_out = plain.data() + kHeader;
    strm.avail_out = plain.size() - kHeader;
    lzma_ret r = LZMA_OK;
    // Ends when the promised length is filled, the stream ends or an error comes. A stream cut
    // short cannot loop forever, as liblzma answers repeated calls without progress with
    // LZMA_BUF_ERROR.
    while (r == LZMA_OK && strm.avail_out > 0)
        r = lzma_code(&strm, LZMA_FINISH);
    const bool whole = strm.avail_out == 0 || r == LZMA_STREAM_END;
    plain.resize(plain.size() - strm.avail_out);
    lzma_end(&strm);
    return whole ? plain : KSBytes{};
}

// Where the archive of a reply lies: the last field, its four-byte length
// just before it, the local-file signature at its front. 0 when none.
std::size_t ArchiveAt(const KSBytes& frame)
{
    static const uint8_t kSignature[] = {'P', 'K', 3, 4};
    // Starts at 16 so that the length before the signature still lies in the body, which also
    // keeps 0 free to mean none. The length must equal what is left of the frame, so the four
    // bytes alone, met by chance in other data, are not enough.
    for (std::size_t p = kHeader + 4; p + 4 <= frame.size(); ++p) {
        if (std::equal(kSignature, kSignature + 4, frame.begin() + static_cast<long>(p)) &&
            Get32(frame.data() + p - 4) == frame.size() - p)
            return p;
    }
    return 0;
}

const KSBytes& HostileArchive()
{
    static const KSBytes archive = KSZipArchive({{"../escape.html", "<p>up</p>"}, {"/absolute.html", "<p>root</p>"},
        {"C:/drive.html", "<p>drive</p>"}, {"big/zeros.bin", std::string(20u << 20, '\0')}});
    return archive;
}

}  // namespace

const char* KSDamageKindName(KSDamageKind kind) { return kNames[static_cast<std::size_t>(kind)]; }

bool KSDamageKindFromName(const std::string& name, KSDamageKind* kind)
{
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (name == kNames[i]) {
            *kind = static_cast<KSDamageKind>(i);
            return true;
        }
    }
    return false;
}

const std::vector<std::string>& KSDamageOptionNames()
{
    static const std::vector<std::string> names = {
        "--damage", "--damage-after", "--damage-every", "--damage-limit", "--damage-kinds"};
    return names;
}

const std::vector<std::string>& KSDamageFlagNames()
{
    static const std::vector<std::string> names = {"--damage-held"};
    return names;
}

bool ReadKSDamageOptions(const CServerOptions& given, KSDamageOptions* out, bool* on, std::string* error)
{
    const auto& names = KSDamageOptionNames();
    *on = given.values.count("--damage") != 0;
    if (!*on) {
        for (const std::string& name : names) {
            if (given.values.count(name) != 0) {
                *error = name + " needs --damage SEED";
                return false;
            }
        }
        if (given.Has("--damage-held")) {
            *error = "--damage-held needs --damage SEED";
            return false;
        }
        return true;
    }
    // Filled apart from *out, which stays untouched when anything is refused.
    KSDamageOptions options;
    if (!given.Number("--damage", 1, UINT32_MAX, &options.seed) ||
        !given.Number("--damage-after", 0, 1000000, &options.after) ||
        !given.Number("--damage-every", 1, 1000000, &options.every) || options.every == 0 ||
        !given.Number("--damage-limit", 0, 1000000, &options.limit)) {
        *error = "a --damage number is out of its range";
        return false;
    }
    const std::string kinds = given.Value("--damage-kinds");
    // "stream,field-cut" takes 0 to 6, then 7 to 16, and ends with from at 17. An empty name
    // between two commas is refused, a comma at the end is not; a kind given twice is drawn twice
    // as often.
    for (std::size_t from = 0; from < kinds.size();) {
        std::size_t to = kinds.find(',', from);
        if (to == std::string::npos)
            to = kinds.size();
        KSDamageKind kind;
        if (!KSDamageKindFromName(kinds.substr(from, to - from), &kind)) {
            *error = "--damage-kinds does not know \"" + kinds.substr(from, to - from) + "\"";
            return false;
        }
        options.kinds.push_back(kind);
        from = to + 1;
    }
    options.held = given.Has("--damage-held");
    *out = std::move(options);
    return true;
}

CKSDamage::CKSDamage(KSDamageOptions options)
    : m_Options(std::move(options)), m_Random(m_Options.seed), m_Held(m_Options.held)
{
    // Pick divides by every, and options filled in by code have not passed the command line's
    // range check.
    if (m_Options.every == 0)
        m_Options.every = 1;
}

std::vector<KSDamageSeen> CKSDamage::Log() const
{
    std::lock_guard<std::mutex> lock(m_Guard);
    return m_Log;
}

// Counts in m_Passed only replies that are neither logins nor held back. With after 2 and every 3,
// the 3rd, 6th and 9th are due: (6 - 2 - 1) % 3 is 0.
bool CKSDamage::Pick(uint16_t type)
{
    // A new login must stay possible whatever broke the last connection.
    if (type == kTypeLogin || m_Held.load())
        return false;
    ++m_Passed;
    if (m_Passed <= m_Options.after || (m_Passed - m_Options.after - 1) % m_Options.every != 0)
        return false;
    std::lock_guard<std::mutex> lock(m_Guard);
    if (m_Options.limit != 0 && m_Log.size() >= m_Options.limit)
        return false;
    // Spent only by a reply that is really picked: those passed over by after, every or limit
    // leave the single go pending.
    if (m_Once.exchange(false))
        m_Held.store(true);
    return true;
}

bool CKSDamage::Apply(KSBytes* frames)
{
    KSBytes out;
    std::size_t at = 0;
    bool keep = true;
    while (keep && frames->size() - at >= kHeader) {
        const uint32_t total = Get32(frames->data() + at);
        // A total of 0 would never move at forward; the bytes from here on are sent as they came.
        if (total < kHeader || total > frames->size() - at)
            break;
        const KSBytes frame(frames->begin() + static_cast<long>(at), frames->begin() + static_cast<long>(at + total));
        at += total;
        uint16_t type = Get16(frame.data() + 10);
        // The inner type, at 14 + 10, decides, so a packed login is spared like a plain one.
        if (type == kTypePacked && frame.size() >= kPackedBody)
            type = Get16(frame.data() + 24);
        if (Pick(type))
            keep = DamageFrame(frame, type, &out);
        else
            out.insert(out.end(), frame.begin(), frame.end());
    }
    // Whatever follows a closing damage is never sent; a trailing part
    // frame is left as it came.
    if (keep)
        out.insert(out.end(), frames->begin() + static_cast<long>(at), frames->end());
    *frames = std::move(out);
    return keep;
}

bool CKSDamage::DamageFrame(const KSBytes& wire, uint16_t type, KSBytes* out)
{
    const bool packed = Get16(wire.data() + 10) == kTypePacked;
    KSBytes plain = packed ? Unpack(wire) : wire;
    if (plain.size() <= kHeader)
        plain = wire;  // not a reply this server made; its bytes are damaged as they are
    const std::size_t body = plain.size() - kHeader;

    KSDamageKind kind;
    if (m_Options.kinds.empty())
        kind = static_cast<KSDamageKind>(m_Random() % kKSDamageKinds);
    else
        kind = m_Options.kinds[m_Random() % m_Options.kinds.size()];
    // The draw is made either way, so the kinds after a named one are the
    // seed's.
    if (const int named = m_Named.exchange(-1); named >= 0 && named < static_cast<int>(kKSDamageKinds))
        kind = static_cast<KSDamageKind>(named);
    const std::size_t archive = ArchiveAt(plain);
    const bool archiveKind =
        kind == KSDamageKind::ArchiveCut || kind == KSDamageKind::ArchiveFlip || kind == KSDamageKind::ArchiveHostile;
    // Puts in a kind the reply can bear, and the log shows that one. With an empty body only the
    // header is left to damage, and the remainders by body below would divide by zero.
    if ((archiveKind && archive == 0) || (kind == KSDamageKind::NumberHuge && body < 4) || body == 0)
        kind = body == 0 ? KSDamageKind::FrameUnsound : KSDamageKind::FieldFlip;
    {
        std::lock_guard<std::mutex> lock(m_Guard);
        m_Log.push_back({type, kind});
    }

    // Damage to the packing starts from the reply packed, whether it came
    // packed or plain: the client takes either.
    bool repack = packed;
    bool keep = true;
    switch (kind) {
    case KSDamageKind::FieldFlip:
        // The mask runs from 1 to 255, never 0, so the byte always changes. C++17 evaluates the
        // right side of an assignment first, so the mask is drawn before the position.
        plain[kHeader + m_Random() % body] ^= static_cast<uint8_t>(1 + m_Random() % 255);
        break;
    case KSDamageKind::FieldCut:
        // A body of 100 keeps 0 to 99 bytes, so at least one is lost; the total is fitted, so the
        // cut shows only when the fields are read.
        plain.resize(kHeader + m_Random() % body);
        SetTotal(plain);
        break;
    case KSDamageKind::NumberHuge:
        // A body of 10 allows offsets 0 to 6, so the four bytes stay inside the frame.
        Put32(plain.data() + kHeader + m_Random() % (body - 3), 0x7FFFFFFFu);
        break;
    case KSDamageKind::Stream:
    case KSDamageKind::InnerTotal:
    case KSDamageKind::OuterTotal: {
        KSBytes p = PackKSReply(plain, 1);
        // Adding 0xFFFFFFFF wraps round to one less, so an inner total of 500 becomes 501 or 499.
        if (kind == KSDamageKind::Stream)
            p[kPackedBody + m_Random() % (p.size() - kPackedBody)] ^= static_cast<uint8_t>(1 + m_Random() % 255);
        else if (kind == KSDamageKind::InnerTotal)
            Put32(p.data() + 14, Get32(p.data() + 14) + (m_Random() % 2 ? 1u : 0xFFFFFFFFu));
        else {
            // Leaves 12 to 25 bytes: a whole outer header, but never the whole inner one.
            p.resize(kHeader + m_Random() % (kPackedBody - kHeader));
            SetTotal(p);
        }
        out->insert(out->end(), p.begin(), p.end());
        // Leaves here, as p is packed already and the shared end could pack it again.
        return true;
    }
    case KSDamageKind::ArchiveCut:
    case KSDamageKind::ArchiveFlip:
    case KSDamageKind::ArchiveHostile: {
        KSBytes zip(plain.begin() + static_cast<long>(archive), plain.end());
        // Drops the old length with the archive; S4 writes one that fits the new bytes.
        plain.resize(archive - 4);
        if (kind == KSDamageKind::ArchiveCut)
            zip.resize(m_Random() % zip.size());
        else if (kind == KSDamageKind::ArchiveFlip)
            zip[m_Random() % zip.size()] ^= static_cast<uint8_t>(1 + m_Random() % 255);
        else
            zip = HostileArchive();
        KSFieldWriter w;
        w.S4(zip);
        plain.insert(plain.end(), w.Bytes().begin(), w.Bytes().end());
        SetTotal(plain);
        break;
    }
    case KSDamageKind::FrameUnsound:
        // Back to the bytes as they came: the damage has to sit in the outer header, and packing
        // would build a new one.
        plain = wire;
        repack = false;
        Put32(plain.data(), 0x7FFFFFF0u + (m_Random() % 16));
        keep = false;
        break;
    case KSDamageKind::CutAndClose:
        plain = wire;
        repack = false;
        // 101 bytes become 50, while the total in the header still tells 101.
        plain.resize(plain.size() / 2);
        keep = false;
        break;
    }
    if (repack)
        plain = PackKSReply(plain, 1);
    out->insert(out->end(), plain.begin(), plain.end());
    return keep;
}

void RunKSDamageCommands(std::istream& in, std::ostream& out, CKSDamage& damage)
{
    const auto holding = [&damage](bool held) {
        return [&damage, held](const std::string&) -> std::string {
            damage.Hold(held);
            return held ? "held" : "going";
        };
    };
    // Answers once the wish is stored, not when a reply has been hit. A second once before that
    // replaces the first rather than adding to it.
    const auto once = [&damage](const std::string& rest) -> std::string {
        KSDamageKind kind;
        if (rest.empty())
            damage.Once();
        else if (KSDamageKindFromName(rest, &kind))
            damage.Once(static_cast<int>(kind));
        else
            return "error no damage \"" + rest + "\"";
        return "once";
    };
    RunServerCommands(in, out, {{"hold", holding(true)}, {"go", holding(false)}, {"once", once}});
}
