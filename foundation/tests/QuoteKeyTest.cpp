#include "foundation/QuoteKey.h"

#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/tests/TestKeys.h"
#include "platform/Files.h"

TEST(QuoteKeyTest, BuiltInKeyLoadsAsA1024BitKey)
{
    EXPECT_EQ(std::strncmp(kQuotePublicKeyPem, "-----BEGIN ", 11), 0);
    CRSACoderPub rsa;
    ASSERT_EQ(LoadQuotePublicKey(rsa), 0);
    EXPECT_TRUE(rsa.IsReady());
    EXPECT_EQ(rsa.KeyLength(), 128);
    // Loading again gives the same, usable key.
    CRSACoderPub again;
    ASSERT_EQ(LoadQuotePublicKey(again), 0);
    uint8_t message[4] = {1, 2, 3, 4};
    uint8_t block[128];
    EXPECT_EQ(again.PublicEncrypt(message, 4, block, sizeof block), 0);
}

namespace {

// The public half of a private key file as a "PUBLIC KEY" block, written by
// the crypto library itself.
std::string SubjectPublicKeyInfoPem(const testkeys::PrivateKey& key)
{
    BIO* bio = BIO_new(BIO_s_mem());
    std::string pem;
    if (bio && PEM_write_bio_PUBKEY(bio, key.Pkey()) == 1) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        pem.assign(data, size_t(n));
    }
    BIO_free(bio);
    return pem;
}

std::string PublicFile(const std::string& name)
{
    std::string text;
    EXPECT_TRUE(ReadWholeFile(testkeys::KeyPath(name), text, 1 << 20)) << name;
    return text;
}

}  // namespace

// Both forms of both key pairs read to the parts the crypto library reads
// from the private halves.
TEST(QuoteKeyTest, PemFormsReadToTheLibrarysParts)
{
    struct Case {
        const char* publicFile;
        const char* privateFile;
    };
    for (const Case c : {Case{"quote_public.pem", "quote_private.pem"}, Case{"public.pem", "credential_private.pem"}}) {
        const testkeys::PrivateKey key(c.privateFile);
        testkeys::Bytes exponent = key.ExponentLe();
        for (const std::string& pem : {PublicFile(c.publicFile), SubjectPublicKeyInfoPem(key)}) {
            CRsaPublicParts parts;
            ASSERT_TRUE(ReadRsaPublicKeyPem(pem, &parts)) << c.publicFile << "\n" << pem;
            EXPECT_EQ(parts.bits, unsigned(key.Size() * 8)) << pem;
            EXPECT_EQ(parts.modulus, key.ModulusLe()) << pem;
            EXPECT_EQ(parts.exponent, exponent) << pem;
        }
    }
}

// Damage anywhere is refused and leaves the parts as they were.
TEST(QuoteKeyTest, DamagedPemIsRefused)
{
    const std::string good = PublicFile("quote_public.pem");
    const std::string body = good.substr(good.find('\n') + 1, good.find("-----END") - good.find('\n') - 1);
    auto block = [](const std::string& label, const std::string& base64) {
        return "-----BEGIN " + label + "-----\n" + base64 + "\n-----END " + label + "-----\n";
    };
    struct Case {
        const char* what;
        std::string pem;
    };
    const Case cases[] = {
        {"no block", "MIGJAoGBAMfb"},
        {"no end line", "-----BEGIN RSA PUBLIC KEY-----\n" + body},
        {"another label", block("PRIVATE KEY", body)},
        {"a character outside base64", block("RSA PUBLIC KEY", "MIGJ*oGBAMfb")},
        {"cut short", block("RSA PUBLIC KEY", body.substr(0, 100))},
        // SEQUENCE of 0x89 bytes holding one byte.
        {"length past the end", block("RSA PUBLIC KEY", "MIGJAA==")},
        // SEQUENCE { INTEGER 0x80 (negative), INTEGER 3 }.
        {"negative modulus", block("RSA PUBLIC KEY", "MAYCAYACAQM=")},
        // SEQUENCE { INTEGER 0, INTEGER 3 }.
        {"zero modulus", block("RSA PUBLIC KEY", "MAYCAQACAQM=")},
        // SEQUENCE { SEQUENCE { OID 1.2.840.10045.2.1 (an EC key) }, BIT STRING { 0, ... } }.
        {"not an RSA key", block("PUBLIC KEY", "MBMwCQYHKoZIzj0CAQMGADADAgED")},
        {"data after the padding", block("RSA PUBLIC KEY", "MAYCAQUCAQM=AAAA")},
    };
    for (const Case& c : cases) {
        CRsaPublicParts parts;
        parts.bits = 7;
        parts.modulus = {1};
        EXPECT_FALSE(ReadRsaPublicKeyPem(c.pem, &parts)) << c.what;
        EXPECT_EQ(parts.bits, 7u) << c.what;
        EXPECT_EQ(parts.modulus, std::vector<uint8_t>{1}) << c.what;
    }
    // The same bytes undamaged read.
    CRsaPublicParts parts;
    EXPECT_TRUE(ReadRsaPublicKeyPem(block("RSA PUBLIC KEY", "MAYCAQUCAQM="), &parts));
    EXPECT_EQ(parts.bits, 3u);
    EXPECT_EQ(parts.modulus, (std::vector<uint8_t>{5, 0, 0, 0}));
}

namespace {

std::atomic<long> g_CryptoBlocks{0};

void* CountedMalloc(size_t n, const char*, int)
{
    ++g_CryptoBlocks;
    return std::malloc(n);
}
void* CountedRealloc(void* p, size_t n, const char*, int)
{
    ++g_CryptoBlocks;
    return std::realloc(p, n);
}
void CountedFree(void* p, const char*, int) { std::free(p); }

// Exits 0 when loading the key and encrypting with it took the library
// fewer than 200 blocks; 2 when the library had allocated before, 3 when the
// key did not work, 4 when it took more.
[[noreturn]] void LoadKeyCountingCryptoBlocks()
{
    if (CRYPTO_set_mem_functions(CountedMalloc, CountedRealloc, CountedFree) != 1)
        std::_Exit(2);
    CRSACoderPub rsa;
    uint8_t message[4] = {1, 2, 3, 4};
    uint8_t block[128];
    if (LoadQuotePublicKey(rsa) != 0 || rsa.PublicEncrypt(message, 4, block, sizeof block) != 0)
        std::_Exit(3);
    std::_Exit(g_CryptoBlocks.load() < 200 ? 0 : 4);
}

}  // namespace

// The program loads the built-in key on every start; the crypto library's
// provider and configuration set-up would keep megabytes of it resident for
// that alone. In a fresh process, loading the key and encrypting with it
// takes the library a few dozen blocks, where that set-up takes thousands.
TEST(QuoteKeyDeathTest, LoadingTheKeySetsUpNoCryptoProviders)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(LoadKeyCountingCryptoBlocks(), testing::ExitedWithCode(0), "");
}
