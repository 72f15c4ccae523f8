/*
 * Checks the encryption of a credential with a public key read from a PEM file, delivered as
 * Base64 text escaped for a URL query. RSA padding is random, so the cipher cannot be compared
 * with a fixed text; the tests undo the escaping and the Base64 and then decrypt with the matching
 * private key. Failures must return -1 and leave the caller's output string alone. The size limits
 * are tested on both sides of the boundary, for the usual key and for a much longer one.
 */
#include "foundation/RSAEncode.h"

#include <gtest/gtest.h>
#include <openssl/encoder.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <fstream>
#include <sstream>

#include "foundation/CBase64Coding.h"
#include "foundation/tests/TestFiles.h"
#include "foundation/tests/TestKeys.h"

namespace {

using testkeys::Bytes;

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string Text(const CStringY& s) { return std::string(s.GetData(), size_t(s.GetLength())); }

// Undoes the URL escaping and the Base64 coding of an encrypted credential.
Bytes CipherOf(const std::string& escaped)
{
    // The three Base64 characters with a meaning in a query are restored first, since the decoder
    // expects plain Base64.
    CStringY text(escaped.c_str());
    text.Replace("%3d", "=");
    text.Replace("%2b", "+");
    text.Replace("%2f", "/");
    CCOMByteArray out;
    CBase64Coding().Decode(text, out);
    // An empty result is built without using the array's data pointer.
    return out.GetSize() ? Bytes(out.GetData(), out.GetData() + out.GetSize()) : Bytes{};
}

// What the web server does with the credential.
std::string OpenCredential(const std::string& escaped)
{
    // Static, so the key file is read once for all calls.
    static const testkeys::PrivateKey key("credential_private.pem");
    const Bytes cipher = CipherOf(escaped);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key.Pkey(), nullptr);
    EVP_PKEY_decrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    Bytes plain(512);
    // Goes in as the room available and comes back as the length of the plain text.
    size_t length = plain.size();
    const int ok = EVP_PKEY_decrypt(ctx, plain.data(), &length, cipher.data(), cipher.size());
    EVP_PKEY_CTX_free(ctx);
    // The marker differs from every text the tests encrypt, so a failed decryption cannot pass for
    // the empty credential.
    return ok == 1 ? std::string(plain.begin(), plain.begin() + long(length)) : "<failed>";
}

// The structure name picks the PEM form: "type-specific" gives an "RSA PUBLIC KEY" block,
// "SubjectPublicKeyInfo" a "PUBLIC KEY" block.
std::string WritePublicPem(EVP_PKEY* pkey, const char* structure)
{
    OSSL_ENCODER_CTX* ectx = OSSL_ENCODER_CTX_new_for_pkey(pkey, EVP_PKEY_PUBLIC_KEY, "PEM", structure, nullptr);
    unsigned char* data = nullptr;
    size_t length = 0;
    // With a null data pointer the encoder allocates the buffer itself. The caller owns it, so it
    // is copied into the string and then released with OPENSSL_free.
    OSSL_ENCODER_to_data(ectx, &data, &length);
    OSSL_ENCODER_CTX_free(ectx);
    std::string pem(reinterpret_cast<char*>(data), length);
    OPENSSL_free(data);
    return pem;
}

}  // namespace

TEST(RSAEncodeTest, EncryptsForTheServerAndEscapesForAQuery)
{
    RSAEncode rsa;
    rsa.SetKeyFile(testkeys::KeyPath("public.pem").c_str());
    // PKCS#1 v1.5 padding takes at least 11 bytes, so a 128-byte key carries up to 117. An empty
    // text is valid and still fills a whole block.
    for (const std::string& text : {std::string("user01"), std::string(117, 'p'), std::string()}) {
        SCOPED_TRACE(text.size());
        CStringY out;
        ASSERT_EQ(rsa.Encrypt(text.data(), int(text.size()), out), 0);
        const std::string escaped = Text(out);
        // With "+", "/" and "=" escaped, "%" is the only character left besides letters and
        // digits.
        EXPECT_EQ(escaped.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%"),
            std::string::npos);
        EXPECT_EQ(CipherOf(escaped).size(), 128u);
        EXPECT_EQ(OpenCredential(escaped), text);
    }
}

// A text longer than the key allows is refused instead of silently cut.
TEST(RSAEncodeTest, TooLongTextIsRefused)
{
    RSAEncode rsa;
    rsa.SetKeyFile(testkeys::KeyPath("public.pem").c_str());
    CStringY out("unchanged");
    const std::string text(200, 'x');
    // One byte over the limit of 117. A negative length is refused in the same way.
    EXPECT_EQ(rsa.Encrypt(text.data(), 118, out), -1);
    EXPECT_EQ(rsa.Encrypt(text.data(), 200, out), -1);
    EXPECT_EQ(rsa.Encrypt(text.data(), -1, out), -1);
    EXPECT_EQ(Text(out), "unchanged");
}

// Files that hold no usable key give -1, never a crash.
TEST(RSAEncodeTest, UnusableKeyFilesFail)
{
    ScratchFolder folder;
    const testkeys::PrivateKey credential("credential_private.pem");
    struct Case {
        const char* name;
        std::string path;
    };
    // Two of these files hold sound keys in a form the class does not take: a private key, and the
    // public half wrapped as SubjectPublicKeyInfo. The garbage file has the right first line but
    // no readable body.
    const Case cases[] = {
        {"missing", folder.File("absent.pem")},
        {"empty", folder.Write("empty.pem", "")},
        {"garbage", folder.Write("garbage.pem", "-----BEGIN RSA PUBLIC KEY-----\nnot base64\n")},
        {"private key", testkeys::KeyPath("credential_private.pem")},
        {"subject public key info",
            folder.Write("spki.pem", WritePublicPem(credential.Pkey(), "SubjectPublicKeyInfo"))},
        {"folder", folder.Path()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RSAEncode rsa;
        rsa.SetKeyFile(c.path.c_str());
        CStringY out("unchanged");
        EXPECT_EQ(rsa.Encrypt("user01", 6, out), -1);
        EXPECT_EQ(Text(out), "unchanged");
    }
    // No key file was ever set, which fails like an unreadable one.
    RSAEncode noPath;
    CStringY out;
    EXPECT_EQ(noPath.Encrypt("user01", 6, out), -1);
}

// The cipher is as long as the key: a 4608-bit key gives 576 bytes, more
// than a fixed 512-byte buffer could hold.
TEST(RSAEncodeTest, OutputIsSizedFromTheKey)
{
    BIGNUM* n = BN_new();
    // The top bit is forced to 1 so that the modulus has exactly 4608 bits, or 576 bytes. A random
    // odd number is enough here because the test only encrypts and needs no private half.
    BN_rand(n, 4608, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ODD);
    BIGNUM* e = BN_new();
    BN_set_word(e, 65537);
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    // The builder keeps a pointer to the number until the parameters are made, so n and e must
    // live at least that long.
    OSSL_PARAM_BLD_push_BN(bld, "n", n);
    OSSL_PARAM_BLD_push_BN(bld, "e", e);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY* pkey = nullptr;
    EVP_PKEY_fromdata_init(ctx);
    ASSERT_EQ(EVP_PKEY_fromdata(ctx, &pkey, EVP_PKEY_PUBLIC_KEY, params), 1);

    ScratchFolder folder;
    const std::string path = folder.Write("public.pem", WritePublicPem(pkey, "type-specific"));
    // Makes sure the file has the form RSAEncode reads, so that a failure below is about size and
    // not format.
    ASSERT_EQ(ReadFile(path).rfind("-----BEGIN RSA PUBLIC KEY-----", 0), 0u);
    RSAEncode rsa;
    rsa.SetKeyFile(path.c_str());
    CStringY out;
    // 576 - 11 = 565 is the longest text for this key; 566 must be refused.
    const std::string text(565, 'q');
    ASSERT_EQ(rsa.Encrypt(text.data(), int(text.size()), out), 0);
    EXPECT_EQ(CipherOf(Text(out)).size(), 576u);
    EXPECT_EQ(rsa.Encrypt(text.data(), 566, out), -1);

    EVP_PKEY_free(pkey);
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    BN_free(n);
    BN_free(e);
}

TEST(RSAEncodeTest, NullPathKeepsTheKeyFile)
{
    RSAEncode rsa;
    rsa.SetKeyFile("first.pem");
    // A null path is ignored and does not clear the one set before.
    rsa.SetKeyFile(nullptr);
    EXPECT_STREQ(rsa.GetKeyFile().GetData(), "first.pem");
}
