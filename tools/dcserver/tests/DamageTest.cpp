// The data centre's damaged replies: each kind leaves the mark it promises
// on a real reply (plain and packed, with an archive where it needs one),
// the login and the first good replies pass untouched, the seed alone
// repeats a run, the command line reads as documented, and over loopback a
// closing damage ends the connection after its half frame.

#include <gtest/gtest.h>
#include <lzma.h>
#include <zip.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/dcserver/Damage.h"
#include "tools/dcserver/DataCentreServer.h"
#include "tools/dcserver/tests/LoopbackLogin.h"
#include "tools/encoders/KSContentGen.h"
#include "tools/encoders/KSPack.h"
#include "tools/encoders/KSReplies.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Reads a big-endian number, so the bytes 0, 0, 0, 3 give 3. There is no bounds check: callers
// must know that at + 4 does not pass the end of b.
uint32_t Get32(const Bytes& b, std::size_t at)
{
    // Each byte is widened before its shift; a plain uint8_t would promote to signed int, and a
    // top byte of 0x80 or more would be shifted into the sign bit.
    return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// The body a packed frame unpacks to, or "(damaged)" bytes.
Bytes Unpack(const Bytes& packed)
{
    // The stream starts at byte 26: the outer header takes 12 bytes, 2 more follow, and the inner
    // header takes 12. The frame must be at least that long, or the size subtraction below wraps
    // around.
    lzma_stream strm = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_alone_decoder(&strm, UINT64_MAX), LZMA_OK);
    // Room for 1 MiB. A longer body does not reach LZMA_STREAM_END and so comes back as the damage
    // marker, not as a shortened body.
    Bytes out(1 << 20);
    strm.next_in = packed.data() + 26;
    strm.avail_in = packed.size() - 26;
    strm.next_out = out.data();
    strm.avail_out = out.size();
    const lzma_ret r = lzma_code(&strm, LZMA_FINISH);
    out.resize(static_cast<std::size_t>(strm.total_out));
    lzma_end(&strm);
    return r == LZMA_STREAM_END ? out : Bytes{'(', 'd', 'a', 'm', 'a', 'g', 'e', 'd', ')'};
}

// The names in a zip archive; {"(no archive)"} when libzip cannot open it.
std::vector<std::string> ZipNames(const Bytes& archive)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer with the caller: libzip reads straight from archive, which has to
    // stay alive until the zip is closed.
    zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    // ZIP_CHECKCONS adds consistency checks, so an archive yields its names only when its
    // directory and its entries agree.
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    zip_error_fini(&error);
    if (!za) {
        // A successful open hands the source to the archive, and zip_close frees it. After a
        // failed open it is still ours to free; a null source is accepted here.
        zip_source_free(src);
        return {"(no archive)"};
    }
    std::vector<std::string> names;
    // zip_get_name returns memory owned by the archive, so the names are copied into strings
    // before zip_close.
    for (zip_int64_t i = 0; i < zip_get_num_entries(za, 0); ++i)
        names.push_back(zip_get_name(za, static_cast<zip_uint64_t>(i), 0));
    zip_close(za);
    return names;
}

// An article reply carrying an archive, and a title page without one.
Bytes ArticleReply()
{
    // Walks the titles of class 101 until an article with an archive turns up, since the archive
    // kinds need one to work on.
    const CKSContent content(1, 30);
    for (const auto& t : content.Titles(101)) {
        KSNewsArticle a;
        if (content.Article(101, t.id, &a) && !a.archive.empty())
            return KSReply(9, 101, 3102, 1, "成功", KSNewsArticleFields(a));
    }
    // ASSERT macros need a function returning void, so this records a failure and returns an empty
    // frame.
    ADD_FAILURE() << "no article with an archive";
    return {};
}

Bytes TitleReply()
{
    const CKSContent content(1, 30);
    return KSReply(8, 101, 3101, 1, "成功", KSNewsTitleFields(1, content.TitlePage(101, 0, 20, 0)));
}

// The 7 and the text matter beyond this helper: the loopback test logs in with sequence number 7
// and expects the server's reply to equal these bytes exactly.
Bytes LoginReply() { return KSReply(7, 101, 3001, 1, "欢迎使用", KSLoginFields(CKSContent::kLastDay)); }

// The archive field of a plain 3102 reply (its last field).
Bytes ArchiveOf(const Bytes& plain)
{
    // Looks for a zip signature whose preceding big-endian length covers exactly the rest of the
    // frame, which rules out a chance "PK" in the text. The scan starts at 16, past the 12-byte
    // header and one 4-byte length. An archive that was shortened is therefore found only if its
    // length field was rewritten to match.
    for (std::size_t p = 16; p + 4 <= plain.size(); ++p)
        if (plain[p] == 'P' && plain[p + 1] == 'K' && plain[p + 2] == 3 && plain[p + 3] == 4 &&
            Get32(plain, p - 4) == plain.size() - p)
            return Bytes(plain.begin() + static_cast<long>(p), plain.end());
    return {};
}

// With a single kind on the list the seed can vary only where and how the damage lands, not which
// kind is drawn.
KSDamageOptions Only(KSDamageKind kind, uint32_t seed = 5)
{
    KSDamageOptions o;
    o.seed = seed;
    o.kinds = {kind};
    return o;
}

// One row of the table below. The same kind may appear twice, because a packed reply must be
// opened, damaged and packed again, while a plain one is changed in place.
struct KindCase {
    KSDamageKind kind;
    bool packedIn;   // the reply goes out packed before the damage
    bool closes;     // Apply asks to close the connection
    // Checks the damaged bytes against the sound plain reply.
    std::function<void(const Bytes& sound, const Bytes& damaged)> check;
};

TEST(DamageTest, EveryKindLeavesItsMarkOnARealReply)
{
    // Compares only the common length, so the checks assert equal sizes first; otherwise a cut
    // would go unnoticed.
    const auto differing = [](const Bytes& a, const Bytes& b) {
        int n = 0;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
            n += a[i] != b[i];
        return n;
    };
    const std::vector<KindCase> cases = {
        {KSDamageKind::FieldFlip, false, false,
            [&](const Bytes& s, const Bytes& d) {
                ASSERT_EQ(d.size(), s.size());
                EXPECT_EQ(differing(s, d), 1);
                // The first 12 bytes are the header; the flip has to fall in the body, or framing
                // would break too.
                EXPECT_TRUE(std::equal(s.begin(), s.begin() + 12, d.begin()));
            }},
        {KSDamageKind::FieldFlip, true, false,
            [&](const Bytes& s, const Bytes& d) {
                // Byte 11 is the low byte of the header's type, so 72 here means the reply is
                // still packed after the damage.
                ASSERT_EQ(d[11], 72);
                const Bytes body = Unpack(d);
                ASSERT_EQ(body.size(), s.size() - 12);
                EXPECT_EQ(differing(Bytes(s.begin() + 12, s.end()), body), 1);
            }},
        {KSDamageKind::FieldCut, false, false,
            [](const Bytes& s, const Bytes& d) {
                EXPECT_LT(d.size(), s.size());
                EXPECT_EQ(Get32(d, 0), d.size());
                // From byte 4 on, the result is a plain prefix of the sound reply; only the total
                // in bytes 0 to 3 was rewritten to the shorter size.
                EXPECT_TRUE(std::equal(d.begin() + 4, d.end(), s.begin() + 4));
            }},
        {KSDamageKind::NumberHuge, false, false,
            [](const Bytes& s, const Bytes& d) {
                ASSERT_EQ(d.size(), s.size());
                // This is 0x7FFFFFFF, the largest signed 32-bit number, in wire order. Equal sizes
                // show that it replaced bytes and was not inserted.
                const Bytes huge = {0x7F, 0xFF, 0xFF, 0xFF};
                EXPECT_NE(std::search(d.begin() + 12, d.end(), huge.begin(), huge.end()), d.end());
            }},
        {KSDamageKind::Stream, false, false,
            [](const Bytes& s, const Bytes& d) {
                // The reply went in plain and comes out packed: this kind needs a stream to
                // damage, so the damager packs the reply first.
                ASSERT_EQ(d[11], 72);
                EXPECT_EQ(Get32(d, 0), d.size());
                EXPECT_TRUE(std::equal(s.begin(), s.begin() + 12, d.begin() + 14));  // the inner header kept
                // Holds both when decoding fails, giving the marker, and when it succeeds with
                // different bytes.
                EXPECT_NE(Unpack(d), Bytes(s.begin() + 12, s.end()));
            }},
        {KSDamageKind::InnerTotal, true, false,
            [](const Bytes& s, const Bytes& d) {
                ASSERT_EQ(d[11], 72);
                const uint32_t inner = Get32(d, 14);
                // The inner total counts the 12-byte header plus the unpacked body, which is the
                // plain frame's size. It is off by one either way, while the stream still unpacks
                // to the sound body.
                EXPECT_TRUE(inner == s.size() + 1 || inner == s.size() - 1) << inner;
                EXPECT_EQ(Unpack(d), Bytes(s.begin() + 12, s.end()));
            }},
        {KSDamageKind::OuterTotal, false, false,
            [](const Bytes&, const Bytes& d) {
                ASSERT_GE(d.size(), 12u);
                // A packed frame needs 26 bytes before its stream begins. This one is shorter yet
                // agrees with its own total, so the framing holds and only the packed content is
                // incomplete.
                EXPECT_LT(d.size(), 26u);
                EXPECT_EQ(Get32(d, 0), d.size());
                EXPECT_EQ(d[11], 72);
            }},
        {KSDamageKind::ArchiveCut, false, false,
            [](const Bytes& s, const Bytes& d) {
                EXPECT_EQ(Get32(d, 0), d.size());
                const Bytes zip = ArchiveOf(d);
                const Bytes sound = ArchiveOf(s);
                ASSERT_FALSE(zip.empty());
                EXPECT_LT(zip.size(), sound.size());
                EXPECT_TRUE(std::equal(zip.begin(), zip.end(), sound.begin()));
            }},
        {KSDamageKind::ArchiveFlip, true, false,
            [&](const Bytes& s, const Bytes& d) {
                ASSERT_EQ(d[11], 72);
                // Unpack gives the body alone, so the sound header is put back in front to give
                // ArchiveOf the offsets of a plain frame.
                Bytes plain(s.begin(), s.begin() + 12);
                const Bytes body = Unpack(d);
                plain.insert(plain.end(), body.begin(), body.end());
                const Bytes zip = ArchiveOf(plain);
                ASSERT_EQ(zip.size(), ArchiveOf(s).size());
                EXPECT_EQ(differing(zip, ArchiveOf(s)), 1);
            }},
        {KSDamageKind::ArchiveHostile, false, false,
            [](const Bytes&, const Bytes& d) {
                EXPECT_EQ(Get32(d, 0), d.size());
                const std::vector<std::string> names = ZipNames(ArchiveOf(d));
                EXPECT_NE(std::find(names.begin(), names.end(), "../escape.html"), names.end());
                EXPECT_NE(std::find(names.begin(), names.end(), "C:/drive.html"), names.end());
            }},
        {KSDamageKind::FrameUnsound, true, true,
            [](const Bytes&, const Bytes& d) {
                ASSERT_GE(d.size(), 12u);
                // The total claims far more bytes than the frame has. Get32 is unsigned, so a
                // total with its top bit set also passes as large.
                EXPECT_GT(Get32(d, 0), 0x7FFFFFEFu);
                EXPECT_EQ(d[11], 72);
            }},
        {KSDamageKind::CutAndClose, false, true,
            [](const Bytes& s, const Bytes& d) {
                // Halves round down, so a 101-byte reply would leave 50 bytes. The header is not
                // adjusted: it still announces the full size.
                EXPECT_EQ(d.size(), s.size() / 2);
                EXPECT_TRUE(std::equal(d.begin(), d.end(), s.begin()));
            }},
    };
    const Bytes sound = ArticleReply();
    for (const KindCase& c : cases) {
        SCOPED_TRACE(std::string(KSDamageKindName(c.kind)) + (c.packedIn ? " packed" : " plain"));
        CKSDamage damage(Only(c.kind));
        Bytes wire = c.packedIn ? PackKSReply(sound, 1) : sound;
        EXPECT_EQ(damage.Apply(&wire), !c.closes);
        // A failed ASSERT inside check leaves only that lambda, so the log checks below still run
        // for the row.
        c.check(sound, wire);
        const auto log = damage.Log();
        ASSERT_EQ(log.size(), 1u);
        // The log names the reply's own type even when it arrived packed, not the 72 of the outer
        // frame.
        EXPECT_EQ(log[0].type, 3102);
        EXPECT_EQ(log[0].kind, c.kind);
    }
}

TEST(DamageTest, ArchiveKindsOnAReplyWithoutOneFlipAField)
{
    // A title page has no archive to damage, so the three kinds fall back to a field flip, and the
    // log records the kind that was done, not the one asked for.
    const Bytes sound = TitleReply();
    for (KSDamageKind kind : {KSDamageKind::ArchiveCut, KSDamageKind::ArchiveFlip, KSDamageKind::ArchiveHostile}) {
        CKSDamage damage(Only(kind));
        Bytes wire = sound;
        EXPECT_TRUE(damage.Apply(&wire));
        EXPECT_EQ(wire.size(), sound.size());
        EXPECT_NE(wire, sound);
        EXPECT_EQ(damage.Log().at(0).kind, KSDamageKind::FieldFlip);
    }
}

// The login, the first `after` replies, those between every `every`-th and
// those past the limit go out as made.
TEST(DamageTest, WhichRepliesAreDamaged)
{
    struct Case {
        const char* name;
        uint32_t after, every, limit;
        std::vector<bool> damaged;  // of ten title replies after a login
    };
    // Replies are numbered from 0. With after 2 and every 3, replies 0 and 1 pass and 2, 5 and 8
    // are damaged; a limit of 0 means no limit. In the held rows the hold ends before reply 4,
    // which is then the first to count and passes under after 1, so reply 5 is the first one
    // damaged.
    const std::vector<Case> cases = {
        {"each", 0, 1, 0, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"after three", 3, 1, 0, {0, 0, 0, 1, 1, 1, 1, 1, 1, 1}},
        {"every third after two", 2, 3, 0, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0}},
        {"at most two", 1, 2, 2, {0, 1, 0, 1, 0, 0, 0, 0, 0, 0}},
        // Held for the first four: they neither count nor suffer.
        {"held, then after one", 1, 1, 0, {0, 0, 0, 0, 0, 1, 1, 1, 1, 1}},
        // Held, then one damaged reply let go at the sixth: held again.
        {"held, once", 1, 1, 0, {0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
    };
    const Bytes title = TitleReply();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KSDamageOptions o = Only(KSDamageKind::FieldFlip);
        o.after = c.after;
        o.every = c.every;
        o.limit = c.limit;
        // The row's name steers the test: a name starting with "held" begins on hold, and the
        // exact name "held, once" chooses Once over Hold(false). Renaming a row changes what it
        // tests.
        const bool held = std::string(c.name).rfind("held", 0) == 0;
        o.held = held;
        CKSDamage damage(o);
        // A login between replies is never damaged and never counted.
        Bytes login = LoginReply();
        ASSERT_TRUE(damage.Apply(&login));
        EXPECT_EQ(login, LoginReply());
        for (std::size_t i = 0; i < c.damaged.size(); ++i) {
            if (held && i == 4) {
                if (std::string(c.name) == "held, once")
                    damage.Once(static_cast<int>(KSDamageKind::NumberHuge));
                else
                    damage.Hold(false);
            }
            Bytes wire = title;
            ASSERT_TRUE(damage.Apply(&wire));
            EXPECT_EQ(wire != title, c.damaged[i]) << i;
            // A packed login goes through after each title reply. If it counted, the every and
            // after patterns of the table would shift.
            Bytes packedLogin = PackKSReply(LoginReply(), 1);
            ASSERT_TRUE(damage.Apply(&packedLogin));
            EXPECT_EQ(packedLogin, PackKSReply(LoginReply(), 1));
        }
    }
}

TEST(DamageTest, TheSeedAloneRepeatsARun)
{
    // The replies are made once: an archive carries the time it was made.
    const Bytes article = ArticleReply(), title = PackKSReply(TitleReply(), 1);
    const auto run = [&](uint32_t seed) {
        KSDamageOptions o;
        o.seed = seed;
        CKSDamage damage(o);
        Bytes all;
        // One damager serves all 40 replies, so its random state carries over from each to the
        // next. The result of Apply is ignored, since a closing kind should not end the run.
        for (int i = 0; i < 40; ++i) {
            Bytes wire = i % 2 ? article : title;
            damage.Apply(&wire);
            all.insert(all.end(), wire.begin(), wire.end());
        }
        return all;
    };
    EXPECT_EQ(run(11), run(11));
    EXPECT_NE(run(11), run(12));
}

// Several frames in one batch: each is judged alone, a closing damage drops
// what follows it, a part frame at the end stays as it came.
TEST(DamageTest, BatchesOfFrames)
{
    // The batch is a login, a whole title reply and 7 bytes of another, fewer than the 12 a header
    // needs.
    const Bytes login = LoginReply(), title = TitleReply();
    Bytes batch = login;
    batch.insert(batch.end(), title.begin(), title.end());
    batch.insert(batch.end(), title.begin(), title.begin() + 7);
    {
        KSDamageOptions o = Only(KSDamageKind::FieldFlip);
        CKSDamage damage(o);
        Bytes wire = batch;
        ASSERT_TRUE(damage.Apply(&wire));
        ASSERT_EQ(wire.size(), batch.size());
        EXPECT_TRUE(std::equal(login.begin(), login.end(), wire.begin()));
        EXPECT_TRUE(std::equal(wire.end() - 7, wire.end(), title.begin()));
        // The login and the 7-byte tail were just shown unchanged, so the difference must lie in
        // the title reply between them.
        EXPECT_NE(wire, batch);
    }
    {
        CKSDamage damage(Only(KSDamageKind::CutAndClose));
        Bytes two = title;
        two.insert(two.end(), title.begin(), title.end());
        EXPECT_FALSE(damage.Apply(&two));
        // The first reply is halved and the second is gone altogether; the single log entry shows
        // that the dropped one is not recorded as damaged.
        EXPECT_EQ(two, Bytes(title.begin(), title.begin() + static_cast<long>(title.size() / 2)));
        EXPECT_EQ(damage.Log().size(), 1u);
    }
}

TEST(DamageTest, CommandLine)
{
    struct Case {
        std::vector<const char*> args;
        bool ok, on;
        uint32_t seed, after, every, limit;
        std::size_t kinds;
    };
    // The numbers of a row with ok or on false are placeholders, because the loop moves on before
    // comparing them.
    const std::vector<Case> cases = {
        {{}, true, false, 1, 0, 1, 0, 0},
        {{"--damage", "42"}, true, true, 42, 0, 1, 0, 0},
        {{"--damage", "7", "--damage-after", "5", "--damage-every", "3", "--damage-limit", "9", "--damage-kinds",
             "stream,cut-and-close"},
            true, true, 7, 5, 3, 9, 2},
        {{"--damage-after", "5"}, false, false, 0, 0, 0, 0, 0},
        {{"--damage", "x"}, false, false, 0, 0, 0, 0, 0},
        {{"--damage", "1", "--damage-every", "0"}, false, false, 0, 0, 0, 0, 0},
        {{"--damage", "1", "--damage-kinds", "stream,melt"}, false, false, 0, 0, 0, 0, 0},
        {{"--damage", "3", "--damage-held"}, true, true, 3, 0, 1, 0, 0},
        {{"--damage-held"}, false, false, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<const char*> argv = {"dcserver"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        SCOPED_TRACE(c.args.empty() ? "none" : c.args[0]);
        CServerOptions given;
        std::string error;
        // Parsing has to succeed for the bad rows too: a seed of "x", an every of 0, an unknown
        // kind or a damage option without --damage is refused only by ReadKSDamageOptions.
        ASSERT_TRUE(ParseServerOptions(static_cast<int>(argv.size()), argv.data(), KSDamageOptionNames(),
            KSDamageFlagNames(), &given, &error))
            << error;
        KSDamageOptions o;
        bool on = false;
        EXPECT_EQ(ReadKSDamageOptions(given, &o, &on, &error), c.ok) << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty());
            continue;
        }
        EXPECT_EQ(on, c.on);
        if (!c.on)
            continue;
        EXPECT_EQ(o.seed, c.seed);
        EXPECT_EQ(o.after, c.after);
        EXPECT_EQ(o.every, c.every);
        EXPECT_EQ(o.limit, c.limit);
        EXPECT_EQ(o.kinds.size(), c.kinds);
        EXPECT_EQ(o.held, given.Has("--damage-held"));
    }
}

TEST(DamageTest, InputLinesHoldLetGoAndNameTheDamage)
{
    KSDamageOptions o = Only(KSDamageKind::FieldFlip);
    o.held = true;
    CKSDamage damage(o);
    const Bytes title = TitleReply();
    // The rows share one damager and run in order, each starting from the state the last one left.
    // After "hold", each "once" damages one reply and holds again, so a bad "once" finds the
    // damage held. "go now" acts on its first word, and a trailing carriage return is ignored.
    const struct {
        const char* line;
        const char* answer;
        int damaged;  // of the next two replies
        int kind;     // of the first damaged one; -1 for none
    } cases[] = {
        {"go", "going", 2, int(KSDamageKind::FieldFlip)},
        {"hold", "held", 0, -1},
        {"once", "once", 1, int(KSDamageKind::FieldFlip)},
        {"once number-huge", "once", 1, int(KSDamageKind::NumberHuge)},
        {"once nothing", "error no damage \"nothing\"", 0, -1},
        {"go now", "going", 2, int(KSDamageKind::FieldFlip)},
        {"hold\r", "held", 0, -1},
        {"stop", "error unknown command stop", 0, -1},
    };
    for (const auto& c : cases) {
        // The stream holds one line, so the command loop meets the end of input and returns
        // instead of waiting.
        std::istringstream in(std::string(c.line) + "\n");
        std::ostringstream out;
        RunKSDamageCommands(in, out, damage);
        EXPECT_EQ(out.str(), std::string(c.answer) + "\n") << c.line;
        // The log grows across rows, to 2, 2, 3, 4, 4, 6, 6 and 6 entries, so the first damage of
        // this row sits at index before.
        const std::size_t before = damage.Log().size();
        int damaged = 0;
        for (int reply = 0; reply < 2; ++reply) {
            Bytes wire = title;
            ASSERT_TRUE(damage.Apply(&wire));
            damaged += wire != title;
        }
        EXPECT_EQ(damaged, c.damaged) << c.line;
        ASSERT_EQ(damage.Log().size(), before + std::size_t(c.damaged)) << c.line;
        if (c.kind >= 0) {
            EXPECT_EQ(int(damage.Log()[before].kind), c.kind) << c.line;
        }
    }
}

// Over loopback, through the server's hook: the login comes back whole, the
// damaged reply as half a frame, then the connection ends; heartbeats are
// never damaged.
TEST(DamageTest, TheServerSendsHalfAFrameAndCloses)
{
    // Shared, because the hook runs on the server thread while the test reads the log of the same
    // damager.
    auto damage = std::make_shared<CKSDamage>(Only(KSDamageKind::CutAndClose));
    DataCentreServerOptions o;
    // Without packing, the replies can be compared byte for byte with frames built here.
    o.pack = KSPackMode::None;
    o.damage = [damage](KSBytes* frames) { return damage->Apply(frames); };
    CDataCentreServer server(o);
    ASSERT_TRUE(server.Start());
    CLoopbackClient client(server.Port());
    // Plain requests: the login, then the history dates.
    ASSERT_NO_FATAL_FAILURE(LogInAndBeat(server, client, KSFrame(7, 101, 3001, kLoginBody)));
    const Bytes dates = KSFrame(8, 101, 3110, {0, 0, 0, 3});
    client.Send(std::string(dates.begin(), dates.end()));
    // Returns only because the damage makes the hook return false, on which the server closes the
    // connection after sending the half frame.
    const std::string all = client.ReadToClose();
    const Bytes in(all.begin(), all.end());
    const Bytes loginReply = LoginReply();
    // The 20 bytes after the login reply are the heartbeat; what follows them is the cut reply.
    ASSERT_GE(in.size(), loginReply.size() + 20);
    EXPECT_TRUE(std::equal(loginReply.begin(), loginReply.end(), in.begin()));
    EXPECT_EQ(in[loginReply.size() + 11], 76);  // the heartbeat, sound
    // Built from the server's own seed, so its history dates match those the server sent.
    const CKSContent content(o.seed);
    const Bytes datesReply = KSReply(8, 101, 3110, 1, "成功", KSHistoryDateFields(content.HistoryDates()));
    EXPECT_EQ(Bytes(in.begin() + static_cast<long>(loginReply.size()) + 20, in.end()),
        Bytes(datesReply.begin(), datesReply.begin() + static_cast<long>(datesReply.size() / 2)));
    // One entry in all: neither the login nor the heartbeat was recorded as damaged.
    ASSERT_EQ(damage->Log().size(), 1u);
    EXPECT_EQ(damage->Log()[0].type, 3110);
    server.Stop();
}

}  // namespace
