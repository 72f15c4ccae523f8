// The loopback data centre against bytes worked by hand: the envelope a
// client sends, opened with the private half of the test key; the replies
// to a login, to 16400 and to the history dates; the heartbeat and its
// echo; packed replies unpacked with liblzma here; the archives; requests
// whose bytes do not check.

#include <gtest/gtest.h>
#include <lzma.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <zip.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/Clock.h"
#include "tools/dcserver/DataCentreServer.h"
#include "tools/dcserver/tests/LoopbackLogin.h"
#include "tools/encoders/KSContentGen.h"
#include "tools/encoders/KSReplies.h"
#include "tools/encoders/SeedUniverse.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Concatenates byte runs in the order given, so an expected frame can be written as header, text
// and tail in separate pieces. Empty parts add nothing.
Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Copies the characters as they are, with no length prefix or terminator, so the caller writes the
// u16 length in front where the format wants one.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Encrypts body with the public half of the test key (PKCS #1 v1.5 type 2),
// as the client does; OpenSSL's own padding, not the project's.
Bytes Encrypt(const Bytes& body)
{
    // The PEM file holds the private key, and an RSA private key carries its public half too, so
    // the one file serves for both encrypting here and opening in the session.
    BIO* bio = BIO_new_file(CServerKey::DefaultPath().c_str(), "r");
    EVP_PKEY* pkey = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    // One RSA block of the test key is 128 bytes. Type 2 padding takes at least 11 of them, so a
    // body can be at most 117 bytes long.
    Bytes out(128);
    size_t n = out.size();
    const bool ok = ctx && EVP_PKEY_encrypt_init(ctx) > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) > 0 &&
        EVP_PKEY_encrypt(ctx, out.data(), &n, body.data(), body.size()) > 0;
    EVP_PKEY_CTX_free(ctx);
    EVP_PKEY_free(pkey);
    // Checked only after both OpenSSL objects are released, so a failed step is reported without
    // leaking them. The padding is random, so the same body gives a different block on each call
    // and tests compare the opened body, not the cipher bytes.
    EXPECT_TRUE(ok);
    EXPECT_EQ(n, 128u);
    return out;
}

// An enveloped request written out field by field.
Bytes Envelope(uint32_t seq, uint16_t type, const Bytes& body)
{
    // The inner total counts its own 12-byte header and the body before encryption: a body of 4
    // gives 16. With bodies of at most 117 bytes the largest total is 129, so the low byte of the
    // field is enough.
    const uint8_t t = static_cast<uint8_t>(body.size() + 12);
    // The outer total is fixed at 0x9A, 154: 12 for the outer header, 2 marker bytes, 12 for the
    // inner header and 128 of cipher. Other tests patch frames by these offsets: marker at 12,
    // inner total at 14, seq at 18, type at 24, cipher at 26.
    return Cat({{0x00, 0x00, 0x00, 0x9A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0x48}, {0x00, 0x02},
        {0x00, 0x00, 0x00, t, static_cast<uint8_t>(seq >> 24), static_cast<uint8_t>(seq >> 16),
            static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), 0x00, 0x65, static_cast<uint8_t>(type >> 8),
            static_cast<uint8_t>(type)},
        Encrypt(body)});
}

// Unpacks a whole LZMA "alone" stream in one call. The output buffer is fixed at 1 MiB, so a
// larger body does not reach the end of the stream and fails the check on the result.
Bytes LzmaUnpack(const uint8_t* p, std::size_t n)
{
    lzma_stream strm = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_alone_decoder(&strm, UINT64_MAX), LZMA_OK);
    Bytes out(1 << 20);
    strm.next_in = p;
    strm.avail_in = n;
    strm.next_out = out.data();
    strm.avail_out = out.size();
    // LZMA_FINISH says that all the input is already there, so a stream cut short ends in
    // something other than LZMA_STREAM_END.
    const lzma_ret r = lzma_code(&strm, LZMA_FINISH);
    EXPECT_EQ(r, LZMA_STREAM_END);
    // total_out is the number of bytes really written; the rest of the 1 MiB is dropped so that
    // callers can compare body.size() with the inner total.
    out.resize(static_cast<std::size_t>(strm.total_out));
    lzma_end(&strm);
    return out;
}

// Returns the entry's bytes, or a text in brackets saying which step failed. A missing entry is
// thus an ordinary value that a test can compare with, as the audio check does with "(no entry)".
std::string ZipEntry(const Bytes& archive, const std::string& name)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the buffer. The source only points into archive, which
    // therefore has to outlive za.
    zip_source_t* src = zip_source_buffer_create(archive.data(), archive.size(), 0, &error);
    zip_t* za = src ? zip_open_from_source(src, ZIP_RDONLY, &error) : nullptr;
    zip_error_fini(&error);
    if (!za) {
        // A successful open takes over the source and zip_close releases it. After a failed open
        // it still belongs to the caller and is freed here; libzip accepts a null source.
        zip_source_free(src);
        return "(no archive)";
    }
    std::string out = "(no entry)";
    zip_stat_t st;
    if (zip_stat(za, name.c_str(), 0, &st) == 0) {
        zip_file_t* f = zip_fopen(za, name.c_str(), 0);
        // Sized before the read because zip_fread writes straight into the string. A short read is
        // treated as unreadable, so a partly filled string is not returned.
        out.assign(static_cast<std::size_t>(st.size), '\0');
        if (!f || zip_fread(f, out.data(), st.size) != static_cast<zip_int64_t>(st.size))
            out = "(unreadable)";
        if (f)
            zip_fclose(f);
    }
    zip_close(za);
    return out;
}

// One session driven by hand.
class SessionTest : public ::testing::Test {
protected:
    // Loads only the key. The content and the session wait for Make, so that a test can change
    // m_Options first.
    SessionTest() : m_Key(CServerKey::DefaultPath()) { }

    // Builds the content and a fresh session, not logged in, from m_Options as they are now.
    // Options have to be set before this call, and a test that loops over cases calls it again for
    // each. m_Stats is not cleared here, so such loops reset it themselves.
    void Make()
    {
        m_Content = std::make_unique<CKSContent>(m_Options.seed, m_Options.titlesPerClass);
        m_Session = std::make_unique<CKSServerSession>(m_Options, m_Key, *m_Content, m_Stats, m_Guard);
    }

    // Feeds bytes; what came back.
    Bytes Feed(const Bytes& in, bool* keep = nullptr)
    {
        Bytes out;
        // The result says whether the connection may go on; false means the server would drop it.
        // Replies are appended to out, so one call can bring back none, one or several frames.
        const bool k = m_Session->Receive(in.data(), in.size(), &out);
        if (keep)
            *keep = k;
        return out;
    }

    // Sends a login with seq 7, which must succeed. It returns void because the ASSERT macros need
    // that. It adds one login, one request and one answer to m_Stats, so tests that count take
    // their starting values afterwards or count other types.
    void LogIn()
    {
        const Bytes reply = Feed(Envelope(7, 3001, kLoginBody));
        ASSERT_FALSE(reply.empty());
        ASSERT_TRUE(m_Session->LoggedIn());
    }

    // Packing is off by default here, so replies come back plain and can be compared byte for
    // byte. Tests about packing set the mode themselves before Make.
    DataCentreServerOptions m_Options = [] {
        DataCentreServerOptions o;
        o.pack = KSPackMode::None;
        return o;
    }();
    CServerKey m_Key;
    DataCentreServerStats m_Stats;
    std::mutex m_Guard;
    // Declared ahead of the session, which is built on it: members are destroyed in reverse order,
    // so the session goes first.
    std::unique_ptr<CKSContent> m_Content;
    std::unique_ptr<CKSServerSession> m_Session;
};

TEST_F(SessionTest, LoginReplyByteForByte)
{
    Make();
    const Bytes reply = Feed(Envelope(7, 3001, kLoginBody));
    // total 31, seq 7, version 101, type 3001; skipped word; result 1;
    // "欢迎使用" in GBK; the trailing u32 (20240102).
    const Bytes expected{0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x07, 0x00, 0x65, 0x0B, 0xB9, 0x00, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x08, 0xBB, 0xB6, 0xD3, 0xAD, 0xCA, 0xB9, 0xD3, 0xC3, 0x01, 0x34, 0xD6, 0xE6};
    // The total of 31 adds up as 12 header, 4 skipped word, 1 result, 2 text length, 8 text and 4
    // for the trailing u32.
    EXPECT_EQ(reply, expected);
    EXPECT_TRUE(m_Session->LoggedIn());
    EXPECT_EQ(m_Stats.logins, 1);
    EXPECT_EQ(m_Stats.lastUser, "demo");
    EXPECT_EQ(m_Stats.lastPassword, "secret");
    EXPECT_EQ(m_Stats.lastEdition, 3u);
    ASSERT_EQ(m_Stats.requests.size(), 1u);
    EXPECT_TRUE(m_Stats.requests[0].enveloped);
    // The recorded body is the one after decryption, so this also shows that the private key
    // opened what OpenSSL had padded.
    EXPECT_EQ(m_Stats.requests[0].body, kLoginBody);
    EXPECT_EQ(m_Stats.badRequests, 0) << m_Stats.lastBad;
}

TEST_F(SessionTest, LoginRefusalsAndVersion100)
{
    struct Case {
        const char* name;
        std::string password;
        int versionRefusals;
        uint16_t replyVersion;
        Bytes expected;
        bool loggedIn;
    };
    // The totals follow from the fields: the refusal is 12 + 4 + 1 + 2 + 16 + 4 = 39, and the
    // version 100 reply is 12 + 1 + 2 + 8 + 4 = 27, four less for want of the skipped word.
    const std::vector<Case> cases = {
        // result 0, "用户名或密码错误", trailing u32 all the same
        {"wrong password", "nope", 0, 101,
            Cat({{0x00, 0x00, 0x00, 0x27, 0x00, 0x00, 0x00, 0x07, 0x00, 0x65, 0x0B, 0xB9, 0, 0, 0, 0, 0x00, 0x00, 0x10},
                {0xD3, 0xC3, 0xBB, 0xA7, 0xC3, 0xFB, 0xBB, 0xF2, 0xC3, 0xDC, 0xC2, 0xEB, 0xB4, 0xED, 0xCE, 0xF3},
                {0x01, 0x34, 0xD6, 0xE6}}),
            false},
        // version 100: no skipped word
        {"version 100", "secret", 0, 100,
            {0x00, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x00, 0x07, 0x00, 0x64, 0x0B, 0xB9, 0x01, 0x00, 0x08, 0xBB, 0xB6, 0xD3,
                0xAD, 0xCA, 0xB9, 0xD3, 0xC3, 0x01, 0x34, 0xD6, 0xE6},
            true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Options.versionRefusals = c.versionRefusals;
        m_Options.replyVersion = c.replyVersion;
        // Cleared for each case, and before Make, so that nothing counted in the case before
        // carries over.
        m_Stats = {};
        Make();
        const Bytes body =
            Cat({{0, 0, 0, 3, 0, 4}, Text("demo"), {0, static_cast<uint8_t>(c.password.size())}, Text(c.password)});
        // Envelope writes version 101 inside in both cases. The version of the reply therefore
        // comes from replyVersion and not from the request.
        EXPECT_EQ(Feed(Envelope(7, 3001, body)), c.expected);
        EXPECT_EQ(m_Session->LoggedIn(), c.loggedIn);
    }
}

TEST_F(SessionTest, VersionRefusalIsAReplyOfVersion102ThenLoginsAreAccepted)
{
    // One refusal is allowed for: the first login uses it up, and the second on the same session
    // goes through.
    m_Options.versionRefusals = 1;
    Make();
    const Bytes first = Feed(Envelope(7, 3001, kLoginBody));
    ASSERT_GE(first.size(), 12u);
    EXPECT_EQ(first[8], 0x00);
    EXPECT_EQ(first[9], 0x66);  // 102
    EXPECT_FALSE(m_Session->LoggedIn());
    const Bytes second = Feed(Envelope(8, 3001, kLoginBody));
    ASSERT_GE(second.size(), 17u);
    EXPECT_EQ(second[9], 0x65);
    // Offset 16 is the result byte in a reply of version 101: 12 bytes of header, then the 4-byte
    // skipped word.
    EXPECT_EQ(second[16], 0x01);
    EXPECT_TRUE(m_Session->LoggedIn());
}

TEST_F(SessionTest, GetDataIsAnsweredWithTheSkippedWordOnly)
{
    Make();
    // Plain: total 18, seq 5, version 101, type 16400; edition 3, u16 0.
    const Bytes request{0, 0, 0, 0x12, 0, 0, 0, 5, 0, 0x65, 0x40, 0x10, 0, 0, 0, 3, 0, 0};
    // The total is 16, header and skipped word alone: unlike the content replies, this one has no
    // result byte and no message. It is also answered without a login.
    const Bytes expected{0, 0, 0, 0x10, 0, 0, 0, 5, 0, 0x65, 0x40, 0x10, 0, 0, 0, 0};
    EXPECT_EQ(Feed(request), expected);
    EXPECT_FALSE(m_Stats.requests.at(0).enveloped);
}

TEST_F(SessionTest, HistoryDatesReplyByteForByte)
{
    Make();
    LogIn();
    // The reply is 12 + 4 + 1 + 2 + 4 bytes up to and including the count, then ten dates of 4
    // bytes: 67, which is 0x43.
    const Bytes reply = Feed(Envelope(9, 3110, {0, 0, 0, 3}));
    // Ten dates five trading days apart up to 2024-01-02, oldest first.
    const uint32_t dates[] = {
        20231031, 20231107, 20231114, 20231121, 20231128, 20231205, 20231212, 20231219, 20231226, 20240102};
    Bytes expected{0x00, 0x00, 0x00, 0x43, 0x00, 0x00, 0x00, 0x09, 0x00, 0x65, 0x0C, 0x26, 0, 0, 0, 0, 0x01, 0x00, 0x04,
        0xB3, 0xC9, 0xB9, 0xA6, 0x00, 0x00, 0x00, 0x0A};
    for (uint32_t d : dates)
        expected.insert(expected.end(),
            {static_cast<uint8_t>(d >> 24), static_cast<uint8_t>(d >> 16), static_cast<uint8_t>(d >> 8),
                static_cast<uint8_t>(d)});
    EXPECT_EQ(reply, expected);
}

TEST_F(SessionTest, ContentBeforeLoginAndFailingTypesGetResultZero)
{
    // Set before Make. The type is answered with a failing result although the request is sound
    // and the session logged in.
    m_Options.failTypes = {3106};
    Make();
    // 未登录
    const Bytes before{0, 0, 0, 0x19, 0, 0, 0, 9, 0, 0x65, 0x0C, 0x26, 0, 0, 0, 0, 0x00, 0x00, 0x06, 0xCE, 0xB4, 0xB5,
        0xC7, 0xC2, 0xBC};
    // The refusal ends after its message, with no count or fields behind it: 12 + 4 + 1 + 2 + 6 =
    // 25. The session stays usable, as the login that follows shows.
    EXPECT_EQ(Feed(Envelope(9, 3110, {0, 0, 0, 3})), before);
    LogIn();
    const Bytes failed = Feed(Envelope(10, 3106, {0, 0, 0, 3, 1}));
    ASSERT_GE(failed.size(), 17u);
    EXPECT_EQ(failed[16], 0x00);
}

TEST_F(SessionTest, UnansweredTypesAreCountedAndLeftWaitingOthersAnswered)
{
    m_Options.unansweredTypes = {3106};
    Make();
    LogIn();
    // No bytes come back, yet the request is counted as unanswered and not as bad. The next
    // request on the same session must still get its reply, so the silence holds nothing up.
    EXPECT_TRUE(Feed(Envelope(10, 3106, {0, 0, 0, 3, 1})).empty());
    EXPECT_EQ(m_Stats.unanswered, 1);
    const Bytes answered = Feed(Envelope(11, 3110, {0, 0, 0, 3}));
    ASSERT_GE(answered.size(), 17u);
    EXPECT_EQ(answered[16], 0x01);
    EXPECT_EQ(m_Stats.badRequests, 0);
}

TEST_F(SessionTest, HeartbeatAndItsEcho)
{
    Make();
    Bytes beat;
    // Before the login there is no beat to send and the call returns false. The first beat after
    // it still has number 1 in its seq, so the refused call did not use one up.
    EXPECT_FALSE(m_Session->Heartbeat(&beat));  // not logged in
    LogIn();
    ASSERT_TRUE(m_Session->Heartbeat(&beat));
    // total 20, seq 0x40000001, version 101, type 76, values 1 and 20240102
    const Bytes expected{0, 0, 0, 0x14, 0x40, 0, 0, 0x01, 0, 0x65, 0, 0x4C, 0, 0, 0, 1, 0x01, 0x34, 0xD6, 0xE6};
    EXPECT_EQ(beat, expected);
    // The client echoes a beat by sending the same 20 bytes back. The session counts it and sends
    // no reply.
    EXPECT_TRUE(Feed(beat).empty());
    EXPECT_EQ(m_Stats.echoes, 1);
    // An echo of a beat never sent, or with other values, does not count.
    Bytes other;
    ASSERT_TRUE(m_Session->Heartbeat(&other));
    // Byte 19 is the low byte of the second value, so 20240102 becomes 20240103 while the seq
    // still matches the beat just sent.
    other[19] ^= 1;
    Feed(other);
    // The first beat was echoed already and a newer one has gone out since, so the same bytes that
    // counted before now count as a bad echo. With the altered one that makes two.
    Feed(beat);
    EXPECT_EQ(m_Stats.echoes, 1);
    EXPECT_EQ(m_Stats.badEchoes, 2);
}

TEST_F(SessionTest, RequestsThatDoNotCheckAreCountedAndNotAnswered)
{
    Make();
    LogIn();
    struct Case {
        const char* name;
        Bytes frame;
        bool keep;
    };
    Bytes outerVersion = Envelope(9, 3110, {0, 0, 0, 3});
    // Each frame is sound but for one spot. Byte 9 is the low byte of the outer version, 100 made
    // 99.
    outerVersion[9] = 0x63;
    Bytes marker = Envelope(9, 3110, {0, 0, 0, 3});
    marker[13] = 0x01;
    Bytes innerTotal = Envelope(9, 3110, {0, 0, 0, 3});
    // The body of 4 gives an inner total of 16, so 0x11 claims one byte more than the cipher block
    // opens to.
    innerTotal[17] = 0x11;
    Bytes zeroCipher = Envelope(9, 3110, {0, 0, 0, 3});
    // The cipher block starts at 26, after the two headers and the marker. The total stays 154, so
    // the frame is still cut out whole and only its content fails.
    std::fill(zeroCipher.begin() + 26, zeroCipher.end(), 0);
    // All cases run on one logged-in session, so each also shows that the one before left the
    // stream in step. A total of 4 is less than the 12-byte header and gives no place for the next
    // frame to start; that ends the connection, so this case must stay last.
    const std::vector<Case> cases = {
        {"outer version 99", outerVersion, true},
        {"marker bytes 0 1", marker, true},
        {"inner total one more", innerTotal, true},
        {"cipher block of zeros", zeroCipher, true},
        {"3101 body one short", Envelope(9, 3101, {0, 0, 0, 3, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0}), true},
        {"3110 body one long", Envelope(9, 3110, {0, 0, 0, 3, 0}), true},
        {"3103 count past the body", Envelope(9, 3103, {0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0x10, 0, 0, 1, '6'}), true},
        {"3107 without its 1", Envelope(9, 3107, {0, 0, 0, 3, 0}), true},
        {"frame total 4", {0, 0, 0, 4, 0, 0, 0, 1, 0, 0x65, 0, 0x4C}, false},
    };
    int bad = m_Stats.badRequests;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts as the opposite of what is expected, so the check below can pass only if Feed has
        // set it.
        bool keep = !c.keep;
        EXPECT_TRUE(Feed(c.frame, &keep).empty());
        EXPECT_EQ(keep, c.keep);
        // The expected count goes up by one per case: a bad frame is counted once, even when
        // several things about it could be found wrong.
        EXPECT_EQ(m_Stats.badRequests, ++bad) << m_Stats.lastBad;
    }
}

TEST_F(SessionTest, TwoRequestsInOneReadAndOneSplitOverThree)
{
    Make();
    LogIn();
    const Bytes a = Envelope(11, 3110, {0, 0, 0, 3});
    const Bytes b = Envelope(12, 3106, {0, 0, 0, 3, 1});
    // Both frames arrive in a single read of 308 bytes. Byte 7 of what comes back is the low byte
    // of the first reply's seq, 11, so replies keep the order of the requests.
    const Bytes both = Feed(Cat({a, b}));
    const Bytes c = Envelope(13, 3110, {0, 0, 0, 3});
    // The 154 bytes are split into 5, 95 and 54. The first cut falls inside the outer header and
    // the second inside the cipher block, so the session has to hold the parts until the frame is
    // whole.
    EXPECT_TRUE(Feed(Bytes(c.begin(), c.begin() + 5)).empty());
    EXPECT_TRUE(Feed(Bytes(c.begin() + 5, c.begin() + 100)).empty());
    const Bytes last = Feed(Bytes(c.begin() + 100, c.end()));
    // Two for type 3110, from seq 11 and seq 13: the frame in three parts is answered once.
    EXPECT_EQ(m_Stats.answered[3110], 2);
    EXPECT_EQ(m_Stats.answered[3106], 1);
    ASSERT_GE(both.size(), 8u);
    EXPECT_EQ(both[7], 11);
    ASSERT_GE(last.size(), 8u);
    EXPECT_EQ(last[7], 13);
}

TEST_F(SessionTest, PackedRepliesCarryThePlainHeaderAndUnpackToThePlainBody)
{
    struct Case {
        const char* name;
        KSPackMode mode;
        Bytes request;
        bool packed;
    };
    // Large packs the list of titles but leaves the 16-byte reply to 16400 plain; All packs even
    // the short login reply.
    const std::vector<Case> cases = {
        {"all: login", KSPackMode::All, Envelope(7, 3001, kLoginBody), true},
        {"large: titles", KSPackMode::Large,
            Envelope(8, 3101, {0, 0, 0, 3, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0}), true},
        {"large: 16400", KSPackMode::Large, {0, 0, 0, 0x12, 0, 0, 0, 5, 0, 0x65, 0x40, 0x10, 0, 0, 0, 3, 0, 0}, false},
        {"none: titles", KSPackMode::None,
            Envelope(8, 3101, {0, 0, 0, 3, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0, 0}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_Options.pack = c.mode;
        m_Stats = {};
        Make();
        // An enveloped request is 154 bytes long, and 0xB9 at 25 is the low byte of 3001 (0x0BB9).
        // For 3101 (0x0C1D) that byte is 0x1D, so the two are told apart.
        const bool isLogin = c.request.size() == 154 && c.request[25] == 0xB9;
        if (!isLogin)
            Feed(Envelope(7, 3001, kLoginBody));  // log in first, answered as the mode says
        const Bytes reply = Feed(c.request);
        ASSERT_GE(reply.size(), 12u);
        const uint32_t total = static_cast<uint32_t>(reply[0] << 24 | reply[1] << 16 | reply[2] << 8 | reply[3]);
        EXPECT_EQ(total, reply.size());
        // Type 72 in the outer header marks a packed reply; a plain one has its own type there.
        const bool packed = reply[10] == 0 && reply[11] == 72;
        ASSERT_EQ(packed, c.packed);
        if (!packed)
            continue;
        // A packed reply has 12 + 2 + 12 bytes ahead of the payload, the same layout as an
        // enveloped request, so there must be more than 26 to have anything to unpack.
        ASSERT_GT(reply.size(), 26u);
        // The inner header at 14 is the plain reply's; the payload from 26 is
        // the plain body in the LZMA "alone" format.
        const Bytes body = LzmaUnpack(reply.data() + 26, reply.size() - 26);
        const uint32_t inner = static_cast<uint32_t>(reply[14] << 24 | reply[15] << 16 | reply[16] << 8 | reply[17]);
        // The inner total counts the unpacked body and the header, not the compressed size.
        EXPECT_EQ(inner, body.size() + 12);
        // The seq to compare with is at 21 in an enveloped request, in the inner header, and at 7
        // in a plain one. The type is likewise at 25 or 11.
        EXPECT_EQ(reply[21], c.request.size() == 154 ? c.request[21] : c.request[7]);  // seq
        EXPECT_EQ(reply[23], 0x65);
        EXPECT_EQ(reply[25], c.request.size() == 154 ? c.request[25] : c.request[11]);  // type
        ASSERT_GE(body.size(), 5u);
        EXPECT_EQ(body[4], 1);  // result after the skipped word
    }
}

TEST_F(SessionTest, DamagedRequestsNeverBreakTheSession)
{
    // Bounded and seeded: sound requests with bytes flipped, cut short or
    // run together, fed in random chunks. Whatever comes back is whole
    // frames, and a sound request afterwards is still answered.
    Make();
    LogIn();
    const std::vector<Bytes> sound = {
        Envelope(20, 3101, {0, 0, 0, 3, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0}),
        Envelope(21, 3103, {0, 0, 0, 3, 0, 0, 0, 3, 0, 0, 0, 1, 0, 6, '6', '0', '0', '0', '0', '0'}),
        Envelope(22, 3109, {0, 0, 0, 3, 0, 0, 0, 100, 0, 2, 0xD2, 0xF8}),
        {0, 0, 0, 0x12, 0, 0, 0, 5, 0, 0x65, 0x40, 0x10, 0, 0, 0, 3, 0, 0},
    };
    // The standard fixes the sequence of mt19937 for a seed, and taking remainders avoids the
    // distribution classes, whose results may differ between libraries. A failing round can thus
    // be run again.
    std::mt19937 random(12345);
    for (int round = 0; round < 300; ++round) {
        Bytes in = sound[random() % sound.size()];
        switch (random() % 4) {
        case 0:
            // The mask is between 1 and 255, so the chosen byte always changes.
            in[random() % in.size()] ^= static_cast<uint8_t>(1 + random() % 255);
            break;
        case 1:
            // Keeps from none to all but one of the bytes; with none the feeding loop below does
            // not run.
            in.resize(random() % in.size());
            break;
        case 2:
            // Aims at the 12-byte outer header, where the total, the version and the type are. The
            // new value may happen to equal the old one.
            in[random() % 12] = static_cast<uint8_t>(random());
            break;
        default:
            // Puts a sound frame behind the chosen one, so two requests run together without a
            // gap.
            in.insert(in.end(), sound[0].begin(), sound[0].end());
            break;
        }
        Bytes out;
        std::size_t at = 0;
        bool keep = true;
        while (keep && at < in.size()) {
            // Chunks of 1 to 64 bytes: an envelope of 154 takes at least three calls, so frames
            // are cut at changing places.
            const std::size_t n = std::min<std::size_t>(in.size() - at, 1 + random() % 64);
            keep = m_Session->Receive(in.data() + at, n, &out);
            at += n;
        }
        // Walks the output frame by frame by the totals. It must end exactly at the end of the
        // output; a total below 12 or past the end would mean that the stream had lost its
        // framing.
        for (std::size_t f = 0; f < out.size();) {
            ASSERT_GE(out.size() - f, 12u);
            const uint32_t total =
                static_cast<uint32_t>(out[f] << 24 | out[f + 1] << 16 | out[f + 2] << 8 | out[f + 3]);
            ASSERT_GE(total, 12u);
            ASSERT_LE(total, out.size() - f);
            f += total;
        }
        // An input that is no whole number of envelopes may leave part of a frame waiting in the
        // session, and the next request would be read as the rest of it. The 18-byte plain request
        // also leads here, which costs only another login.
        if (!keep || in.size() % 154 != 0) {
            // A new connection, as the server would make.
            m_Session = std::make_unique<CKSServerSession>(m_Options, m_Key, *m_Content, m_Stats, m_Guard);
            LogIn();
        }
    }
    const Bytes reply = Feed(Envelope(30, 3110, {0, 0, 0, 3}));
    ASSERT_GE(reply.size(), 17u);
    EXPECT_EQ(reply[16], 1);
}

TEST_F(SessionTest, MutateDamagesEveryContentReplyAndOnlyThose)
{
    m_Options.mutate = true;
    Make();
    LogIn();  // the login stays sound
    const std::vector<Bytes> requests = {
        Envelope(40, 3101, {0, 0, 0, 3, 0, 0, 0, 100, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0, 0}),
        Envelope(41, 3102, {0, 0, 0, 3, 0, 0, 0, 100, 0, 0, 0, 5}),  // a missing id: result 0, sound
        Envelope(42, 3105, {0, 0, 0, 3, 0x01, 0x34, 0xD6, 0xE6}),
        Envelope(43, 3107, {0, 0, 0, 3, 1}),
        Envelope(44, 3109, {0, 0, 0, 3, 0, 0, 0, 100, 0, 2, 'a', 'a'}),
        Envelope(45, 3110, {0, 0, 0, 3}),
    };
    // short26 counts packed frames too short for the 26 bytes that come before the payload.
    int packed = 0, short26 = 0;
    for (int round = 0; round < 40; ++round) {
        for (const auto& r : requests) {
            const Bytes out = Feed(r);
            ASSERT_GE(out.size(), 12u);
            const uint32_t total = static_cast<uint32_t>(out[0] << 24 | out[1] << 16 | out[2] << 8 | out[3]);
            // Whatever the damage, the stream stays framed: one frame per reply.
            ASSERT_EQ(total, out.size());
            // m_Options has packing off, so a frame of type 72 here comes from the damage itself.
            if (out[11] == 72) {
                ++packed;
                short26 += total < 26 ? 1 : 0;
            }
        }
    }
    // Six requests a round, but the reply with result 0 to 3102 is left sound, so five are
    // damaged: 200 over 40 rounds.
    EXPECT_EQ(m_Stats.damaged, 40 * 5);
    EXPECT_GT(packed, 0);
    // The damage has to reach this case at least once in 40 rounds, because a client reading the
    // inner header at 14 would run past the end of such a frame.
    EXPECT_GT(short26, 0);
    Bytes beat;
    ASSERT_TRUE(m_Session->Heartbeat(&beat));
    // A beat keeps its 20 bytes with the damage switched on.
    EXPECT_EQ(beat.size(), 20u);
}

// ---- the encoders and the generator ----

TEST(KSRepliesTest, FieldsByteForByte)
{
    struct Case {
        const char* name;
        Bytes got;
        Bytes expected;
    };
    // The amounts are binary fractions that a double or float holds exactly, so the bytes can be
    // worked by hand: 1000.0 is 1.953125 times 512 and gives 40 8F 40 and zeros, and 12.5f gives
    // 41 48 00 00.
    KSPortfolio p;
    p.initialCapital = 1.0;
    p.cash = 0.25;
    p.positions.push_back({3, "600000", "AB", 1000.0, 1.0, 0.25, 1000.0});
    // Encoded ahead of the table because its row takes a slice: 8 bytes of capital, 8 of cash and
    // 4 of count put the first position at 20.
    const Bytes history = KSPortfolioFields(p, true);
    // The rows also pin the width of the lengths: names, titles, digests and codes have a u16 in
    // front, while article text and archives have a u32.
    const std::vector<Case> cases = {
        {"3105", KSDayRecommendationFields({{1, "600000", 1000.0, 12.5f}}),
            Cat({{0, 0, 0, 1, 0, 1, 0, 6}, Text("600000"), {0x40, 0x8F, 0x40, 0, 0, 0, 0, 0, 0x41, 0x48, 0, 0}})},
        {"3108", KSStockRecommendationFields({{0, 20240102, 1000.0, 12.5f}}),
            {0, 0, 0, 1, 0, 0, 0x01, 0x34, 0xD6, 0xE6, 0x40, 0x8F, 0x40, 0, 0, 0, 0, 0, 0x41, 0x48, 0, 0}},
        {"3106", KSReturnCurveFields({{20240102, 1.0}}),
            {0, 0, 0, 1, 0x01, 0x34, 0xD6, 0xE6, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {"3101", KSNewsTitleFields(7, {{0x01020304, 0xFE, "T", "2012-03-05 10:20:30"}}),
            Cat({{0, 0, 0, 7, 0, 0, 0, 1, 1, 2, 3, 4, 0xFE, 0, 1, 'T', 0, 19}, Text("2012-03-05 10:20:30")})},
        {"3107", KSPortfolioFields(p, false),
            Cat({{0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x3F, 0xD0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 6}, Text("600000"),
                {0, 2, 'A', 'B', 0x40, 0x8F, 0x40, 0, 0, 0, 0, 0, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0, 0x3F, 0xD0, 0, 0, 0, 0,
                    0, 0, 0x40, 0x8F, 0x40, 0, 0, 0, 0, 0}})},
        {"3111 leads each position with its number", Bytes(history.begin() + 20, history.begin() + 26),
            {0, 0, 0, 3, 0, 6}},
        {"3104", KSStockNewsDetailFields({9, "600000", "T", "D", "C"}),
            Cat({{0, 0, 0, 9, 0, 6}, Text("600000"), {0, 1, 'T', 0, 1, 'D', 0, 0, 0, 1, 'C'}})},
        {"3103", KSStockNewsListFields({{9, "1", "T", "D"}}),
            {0, 0, 0, 1, 0, 0, 0, 9, 0, 1, '1', 0, 1, 'T', 0, 1, 'D'}},
        {"3102", KSNewsArticleFields({9, 0x80, 100, "T", "C", "D", {0xAA}}),
            {0, 0, 0, 9, 0x80, 0, 0, 0, 100, 0, 1, 'T', 0, 0, 0, 1, 'C', 0, 1, 'D', 0, 0, 0, 1, 0xAA}},
        {"3109", KSSearchFields({9, 1, 100, "K", "T", "C", "D", {}}),
            {0, 0, 0, 9, 1, 0, 0, 0, 100, 0, 1, 'K', 0, 1, 'T', 0, 0, 0, 1, 'C', 0, 1, 'D', 0, 0, 0, 0}},
        {"reply of version 100", KSReply(2, 100, 3105, 0, "x"),
            {0, 0, 0, 0x10, 0, 0, 0, 2, 0, 0x64, 0x0C, 0x21, 0, 0, 1, 'x'}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.expected) << c.name;
}

TEST(KSContentTest, ALiveDataCentreDatesItsContentUpToTheClocksTradingDay)
{
    // The times are year, month, day of the week, day, hour and so on, with Sunday as 0. A
    // heartbeat interval other than zero is what makes the server a live one here.
    const struct {
        const char* what;
        TSystemTime now;
        uint32_t heartbeatMs;
        uint32_t lastDay;
    } cases[] = {
        {"a live server on a Tuesday", {2025, 3, 2, 4, 10, 0, 0, 0}, 30000, 20250304},
        {"a live server on a Sunday: the Friday before", {2026, 12, 0, 13, 20, 0, 0, 0}, 30000, 20261211},
        {"a test's server keeps its fixed day", {2026, 12, 0, 13, 20, 0, 0, 0}, 0, CKSContent::kLastDay},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTestClock clock(c.now);
        // Installed before the server is built, since the constructor makes the dated content. It
        // is taken out again straight afterwards, because the clock is a local of this pass of the
        // loop.
        SetClock(&clock);
        DataCentreServerOptions options;
        options.heartbeatMs = c.heartbeatMs;
        const CDataCentreServer server(options);
        SetClock(nullptr);
        const CKSContent& content = server.Content();
        EXPECT_EQ(content.LastDay(), c.lastDay);
        EXPECT_EQ(content.ReturnCurve().back().date, c.lastDay);
        EXPECT_EQ(content.HistoryDates().back(), c.lastDay);
        // The title's date is text, so the number is given its dashes: 20250304 becomes 2025-0304
        // and then 2025-03-04. The second position already counts the first dash.
        EXPECT_EQ(content.Titles(100).front().date.substr(0, 10),
            std::to_string(c.lastDay).insert(4, "-").insert(7, "-"));
    }
}

TEST(KSContentTest, SameSeedSameContentAndPagesFollowTheSelector)
{
    // Two contents of one seed to compare with each other, and a third of another seed that must
    // differ.
    const CKSContent a(5), b(5), c(6);
    for (uint32_t cls : CKSContent::NewsClasses()) {
        ASSERT_GE(a.Titles(cls).size(), 20u);
        EXPECT_NE(a.ClassVersion(cls), 0u);
        EXPECT_EQ(a.Titles(cls).front().title, b.Titles(cls).front().title);
    }
    // 500 is not one of the news classes: it gives an empty list and version 0, a version that no
    // known class has.
    EXPECT_TRUE(a.Titles(500).empty());
    EXPECT_EQ(a.ClassVersion(500), 0u);
    EXPECT_NE(a.Portfolio().cash, c.Portfolio().cash);
    // Three titles a day, newest first: the selector 20240102 keeps the
    // first three, and first/count page through them.
    const auto day = a.TitlePage(100, 0, 10, 20240102);
    ASSERT_EQ(day.size(), 3u);
    // first counts within the titles the selector keeps, so first 1 and count 1 give the second
    // title of that day.
    const auto second = a.TitlePage(100, 1, 1, 20240102);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].id, day[1].id);
    // Selector 0 keeps all titles, so the page starting at 12 begins with entry 12 of the full
    // list. A first past the end gives an empty page.
    EXPECT_EQ(a.TitlePage(100, 12, 12, 0).front().id, a.Titles(100)[12].id);
    EXPECT_TRUE(a.TitlePage(100, 1000, 12, 0).empty());
    // Every recommendation names a share of the universe: no row the quote
    // server cannot price.
    const auto recs = a.DayRecommendations(20240102);
    ASSERT_GE(recs.size(), 3u);
    for (const auto& r : recs)
        EXPECT_NE(CSeedUniverse::FindCoreShare(5, static_cast<uint32_t>(std::stoul(r.code))), nullptr) << r.code;
}

TEST(KSContentTest, EveryThirdArticleCarriesAnArchiveWithItsPage)
{
    // Thirty titles a class, of which the ids divisible by three have an archive: the ten counted
    // below.
    const CKSContent content(1, 30);
    int withArchive = 0;
    for (const auto& t : content.Titles(101)) {
        KSNewsArticle a;
        ASSERT_TRUE(content.Article(101, t.id, &a));
        EXPECT_EQ(a.archive.empty(), t.id % 3 != 0);
        if (a.archive.empty())
            continue;
        ++withArchive;
        const std::string page = ZipEntry(a.archive, std::to_string(t.id) + "/index.html");
        EXPECT_NE(page.find(a.title), std::string::npos) << page;
    }
    EXPECT_EQ(withArchive, 10);
    // 今日视点's archives carry the article's audio beside its page.
    for (uint32_t newsClass : {100u, 102u}) {
        for (const auto& t : content.Titles(newsClass)) {
            if (t.id % 3 != 0)
                continue;
            KSNewsArticle a;
            ASSERT_TRUE(content.Article(newsClass, t.id, &a));
            const std::string audio = ZipEntry(a.archive, std::to_string(t.id) + "/audio.mp3");
            // Class 102 has archives too but no audio in them, so the audio goes with the class
            // and not with having an archive.
            if (newsClass != 100) {
                EXPECT_EQ(audio, "(no entry)") << newsClass;
                continue;
            }
            EXPECT_EQ(audio, KSArticleAudio());
            // 25 frames of 384 bytes, each opening with the same header.
            ASSERT_EQ(audio.size(), 25u * 384u);
            for (std::size_t at = 0; at < audio.size(); at += 384)
                EXPECT_EQ(audio.substr(at, 4), "\xFF\xFB\x94\xC0") << at;
        }
    }
    KSNewsArticle none;
    // An id that the class does not hold gives false.
    EXPECT_FALSE(content.Article(101, 1, &none));
    // Names are kept as given, so damaged archives can carry hostile ones.
    const Bytes hostile = KSZipArchive({{"../escape.html", "up"}, {"/absolute.html", "root"}});
    EXPECT_EQ(ZipEntry(hostile, "../escape.html"), "up");
    EXPECT_EQ(ZipEntry(hostile, "/absolute.html"), "root");
}

TEST(KSContentTest, TradingDaysSkipWeekends)
{
    EXPECT_EQ(KSTradingDayBefore(20240102, 0), 20240102u);
    // One day back from Tuesday is Monday, 1 January, and it counts: only weekends are skipped,
    // not public holidays.
    EXPECT_EQ(KSTradingDayBefore(20240102, 2), 20231229u);  // Friday before the Monday
    EXPECT_EQ(KSTradingDayBefore(20240106, 0), 20240105u);  // a Saturday gives the Friday
}

// ---- the server over loopback ----

TEST(DataCentreServerTest, ServesSplitFramesAndHeartbeatsOverLoopback)
{
    DataCentreServerOptions o;
    // Frames go out in pieces of three bytes, so even the 4-byte total is split and the client has
    // to put the stream together itself.
    o.chunkSize = 3;
    o.pack = KSPackMode::All;
    CDataCentreServer server(o);
    ASSERT_TRUE(server.Start());
    CLoopbackClient client(server.Port());
    // The helper's ASSERTs leave only the helper, so the macro is needed to stop this test as well
    // when one of them fails.
    ASSERT_NO_FATAL_FAILURE(LogInAndBeat(server, client, Envelope(7, 3001, kLoginBody)));
    // The packed login reply, then the heartbeat, in chunks of three bytes.
    Bytes in;
    // Reads until the packed reply and the 20-byte beat behind it are both there. The size is
    // tested first, because the total cannot be read before four bytes have come; an empty read
    // ends the loop and leaves the checks below to fail.
    while (!(in.size() >= 4 && in.size() >= (uint32_t(in[0] << 24 | in[1] << 16 | in[2] << 8 | in[3]) + 20u))) {
        const std::string more = client.ReadSome();
        if (more.empty())
            break;
        in.insert(in.end(), more.begin(), more.end());
    }
    ASSERT_GE(in.size(), 26u);
    EXPECT_EQ(in[11], 72);
    const uint32_t total = static_cast<uint32_t>(in[0] << 24 | in[1] << 16 | in[2] << 8 | in[3]);
    // Exactly the two frames and nothing after them, so everything from total onwards is the beat.
    ASSERT_EQ(in.size(), total + 20);
    const Bytes beat(in.begin() + total, in.end());
    EXPECT_EQ(beat[11], 76);
    // Built from iterators because the beat contains zero bytes, which would end a C string.
    ASSERT_TRUE(client.TrySend(std::string(beat.begin(), beat.end())));
    // The server takes in the echo on its own time, so the test waits for the count instead of
    // reading it at once.
    ASSERT_TRUE(server.WaitFor([](const DataCentreServerStats& st) { return st.echoes == 1; }));
    server.Stop();
}

}  // namespace
