#pragma once
// The quote server's private key: signs the bodies the client opens with its
// built-in public key (codec 3, key exchanges) and opens the login bodies the
// client encrypts. Loaded from a PEM file of tools/keys.
//
// Any thread after loading (each operation uses its own temporaries).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CServerKey {
public:
    using Bytes = std::vector<uint8_t>;

    // Loads a PEM private key; IsReady tells whether that worked.
    explicit CServerKey(const std::string& pemPath);
    ~CServerKey();
    CServerKey(const CServerKey&) = delete;
    CServerKey& operator=(const CServerKey&) = delete;

    bool IsReady() const;
    int Size() const;
    // 00 01 FF.. 00 message under the private key; empty when the message is
    // longer than Size() - 11.
    Bytes SignType1(const Bytes& message) const;
    // Opens a type-2 block the client made; false when the padding is wrong.
    bool OpenType2(const Bytes& cipher, Bytes* message) const;

    // The default key file: tools/keys/quote_private.pem of the source tree.
    static std::string DefaultPath();

private:
    Bytes PrivateOp(const Bytes& block) const;
    struct Parts;
    std::unique_ptr<Parts> m_Parts;
};
