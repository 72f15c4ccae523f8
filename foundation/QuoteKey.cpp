/*
 * Turns the compiled-in PEM text into the number parts that CRSACoderPub takes. The text between
 * the PEM lines is base64-decoded to DER, which a bounds-checked cursor walks down to the modulus
 * and exponent; both are then reversed into little-endian words. The longer "PUBLIC KEY" form is
 * only unwrapped, after which both forms share ReadPkcs1. Every step reports failure by returning
 * false, and LoadQuotePublicKey keeps the parsed result for all later calls.
 */
#include "foundation/QuoteKey.h"

#include <array>
#include <cstring>
#include <string>
#include <utility>

namespace {

// The base64 body between the PEM block's lines, decoded; false when it
// holds a character outside the alphabet or a broken end.
bool DecodeBase64(std::string_view text, std::vector<uint8_t>* out)
{
    std::vector<uint8_t> bytes;
    uint32_t acc = 0;
    int bits = 0;
    int padding = 0;
    for (const char c : text) {
        if (c == '\r' || c == '\n' || c == ' ' || c == '\t')
            continue;
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else if (c == '=' && padding < 2) {
            // Padding is counted for the closing check: "AQ==" yields 1 byte and 2 pads, which
            // together make 3.
            ++padding;
            continue;
        } else
            return false;
        if (padding > 0)
            return false;  // data after the padding
        // Bits already written out stay in acc and drop off the top; the cast to uint8_t below
        // cuts them away. "AQAB" has the values 0, 16, 0, 1 and yields the bytes 01 00 01.
        acc = (acc << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes.push_back(uint8_t(acc >> bits));
        }
    }
    // Whole quads only, as PEM writes them.
    if ((bytes.size() + size_t(padding)) % 3 != 0)
        return false;
    *out = std::move(bytes);
    return true;
}

// A cursor over DER bytes; every length is checked against what remains.
struct Der {
    const uint8_t* at;
    size_t left;

    // Reads one element of tag; its content into *content. False when the
    // tag differs or the length runs past the end.
    bool Element(uint8_t tag, Der* content)
    {
        // The cursor moves only on success, so a failed read leaves it at the same element.
        if (left < 2 || at[0] != tag)
            return false;
        size_t length = at[1];
        size_t head = 2;
        if (length & 0x80) {
            // In the long form the low 7 bits tell how many length bytes follow: 82 01 0A means
            // two bytes, length 266 and a head of 4. A count of 0, the indefinite form, is
            // refused.
            const size_t count = length & 0x7F;
            if (count == 0 || count > 4 || left < 2 + count)
                return false;
            length = 0;
            for (size_t i = 0; i < count; ++i)
                length = (length << 8) | at[2 + i];
            head += count;
        }
        // left is at least head here, so the subtraction cannot wrap, whereas head + length might
        // for a huge length.
        if (length > left - head)
            return false;
        *content = Der{at + head, length};
        // Stepping over the whole element lets the next call read its sibling, while content walks
        // the inside.
        at += head + length;
        left -= head + length;
        return true;
    }
};

// A positive DER integer as the engine's little-endian words; false for a
// negative or empty one.
bool LittleEndianWords(Der integer, std::vector<uint8_t>* out, unsigned* bits)
{
    if (integer.left == 0 || (integer.at[0] & 0x80))
        return false;
    // DER puts a zero byte before a value whose top bit is set. It must go, or a 1024-bit modulus
    // would count as 1032 bits.
    while (integer.left > 0 && integer.at[0] == 0) {
        ++integer.at;
        --integer.left;
    }
    if (integer.left == 0)
        return false;
    // The size is rounded up to whole 4-byte words and the spare high bytes stay zero: 01 00 01
    // becomes 01 00 01 00, with a bit count of 2 * 8 + 1 = 17.
    std::vector<uint8_t> words((integer.left + 3) / 4 * 4, 0);
    for (size_t i = 0; i < integer.left; ++i)
        words[i] = integer.at[integer.left - 1 - i];
    unsigned top = 0;
    for (uint8_t b = integer.at[0]; b != 0; b >>= 1)
        ++top;
    *bits = unsigned(integer.left - 1) * 8 + top;
    *out = std::move(words);
    return true;
}

// SEQUENCE { INTEGER modulus, INTEGER exponent }.
bool ReadPkcs1(Der der, CRsaPublicParts* out)
{
    Der key{}, n{}, e{};
    if (!der.Element(0x30, &key) || !key.Element(0x02, &n) || !key.Element(0x02, &e))
        return false;
    // Filled locally so that a damaged exponent leaves *out untouched although the modulus was
    // already read.
    CRsaPublicParts parts;
    unsigned exponentBits = 0;
    if (!LittleEndianWords(n, &parts.modulus, &parts.bits) || !LittleEndianWords(e, &parts.exponent, &exponentBits))
        return false;
    *out = std::move(parts);
    return true;
}

// SEQUENCE { SEQUENCE { OID rsaEncryption, ... }, BIT STRING { 0, PKCS#1 } }.
bool ReadSubjectPublicKeyInfo(Der der, CRsaPublicParts* out)
{
    static constexpr std::array<uint8_t, 9> kRsaEncryption = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01};
    Der info{}, algorithm{}, oid{}, key{};
    // The order matters, as each read starts where the last one ended. Whatever follows the OID
    // inside algorithm is left unread, because info has already moved past that whole element. The
    // first content byte of a BIT STRING counts its unused bits and must be 0 here.
    if (!der.Element(0x30, &info) || !info.Element(0x30, &algorithm) || !algorithm.Element(0x06, &oid) ||
        oid.left != kRsaEncryption.size() || std::memcmp(oid.at, kRsaEncryption.data(), oid.left) != 0 ||
        !info.Element(0x03, &key) || key.left < 1 || key.at[0] != 0)
        return false;
    return ReadPkcs1(Der{key.at + 1, key.left - 1}, out);
}

}  // namespace

bool ReadRsaPublicKeyPem(std::string_view pem, CRsaPublicParts* out)
{
    static constexpr std::string_view kBegin = "-----BEGIN ";
    const size_t begin = pem.find(kBegin);
    if (begin == std::string_view::npos)
        return false;
    const size_t labelAt = begin + kBegin.size();
    const size_t labelEnd = pem.find("-----", labelAt);
    if (labelEnd == std::string_view::npos)
        return false;
    const std::string_view label = pem.substr(labelAt, labelEnd - labelAt);
    // The end line is built from the label just found, so a block closed under another label is
    // refused.
    const std::string end = "-----END " + std::string(label) + "-----";
    const size_t bodyAt = labelEnd + 5;
    const size_t bodyEnd = pem.find(end, bodyAt);
    if (bodyEnd == std::string_view::npos)
        return false;
    std::vector<uint8_t> der;
    if (!DecodeBase64(pem.substr(bodyAt, bodyEnd - bodyAt), &der))
        return false;
    // The cursor only borrows the bytes of der; the readers copy what they keep into out before
    // der is destroyed.
    const Der whole{der.data(), der.size()};
    if (label == "RSA PUBLIC KEY")
        return ReadPkcs1(whole, out);
    if (label == "PUBLIC KEY")
        return ReadSubjectPublicKeyInfo(whole, out);
    return false;
}

int LoadQuotePublicKey(CRSACoderPub& rsa)
{
    // The static is initialised once even when several threads arrive together. A failed parse
    // leaves bits at 0, and that is kept too, so each later call returns -1 without parsing again.
    static const CRsaPublicParts key = [] {
        CRsaPublicParts parts;
        ReadRsaPublicKeyPem(kQuotePublicKeyPem, &parts);
        return parts;
    }();
    if (key.bits == 0)
        return -1;
    rsa.SetKeyBits(key.bits);
    if (rsa.SetKeyPart(0, key.modulus.data(), key.modulus.size()) != 0 ||
        rsa.SetKeyPart(1, key.exponent.data(), key.exponent.size()) != 0)
        return -1;
    return rsa.CheckKey(1);
}
