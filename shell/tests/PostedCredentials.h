#pragma once
// What the dialogs and menu commands post to the data centre, read as the
// data centre reads it: a form body of name=value fields whose credentials
// are encrypted with the credential key and carried in base64.

#include <openssl/evp.h>

#include <string>
#include <utility>

#include "foundation/tests/TestKeys.h"

// The value of the field name in a form body, as it stands; "" when the body
// has no such field.
inline std::string Field(const std::string& body, const std::string& name)
{
    const std::size_t at = body.find(name + "=");
    if (at == std::string::npos)
        return "";
    const std::size_t from = at + name.size() + 1;
    const std::size_t end = body.find('&', from);
    return body.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

// The text of an encrypted field: the base64's form escapes undone (a view
// may send them in capitals; they stand for the same bytes), decoded and
// opened with the private half of the credential key. "" when the field is
// no base64.
inline std::string Decrypt(const std::string& field)
{
    std::string b64 = field;
    for (auto [from, to] : {std::pair{"%3d", "="}, {"%2b", "+"}, {"%2f", "/"}, {"%3D", "="}, {"%2B", "+"}, {"%2F", "/"}})
        for (std::size_t at = b64.find(from); at != std::string::npos; at = b64.find(from, at + 1))
            b64.replace(at, 3, to);
    testkeys::Bytes cipher(b64.size());
    if (EVP_DecodeBlock(cipher.data(), reinterpret_cast<const unsigned char*>(b64.data()),
            static_cast<int>(b64.size())) < 0)
        return "";
    static const testkeys::PrivateKey key("credential_private.pem");
    cipher.resize(static_cast<std::size_t>(key.Size()));
    const testkeys::Bytes plain = key.OpenType2(cipher);
    return std::string(plain.begin(), plain.end());
}
