#pragma once
// Body codec of the quote link.
//
// Every frame body is sent plain (codec 0), XORed with the link's XOR key (1),
// AES counter-mode coded with the link's AES key and counter (2), or as one
// RSA block (3). Codecs 4, 5 and 6 are the server's key exchange: u8 n, an
// n-byte RSA block carrying the AES key, the AES counter and the XOR key,
// then the rest of the body plain (4), XORed (5) or AES coded (6) with the
// keys just received. The frame header's word at offset 12 carries the
// codec in bits 0-3 and the low 12 bits of the plain body's byte sum in bits
// 4-15; its u32 at offset 8 is the body length.
//
// Keys set by a key exchange stay until the next one; the AES counter moves
// with every AES body in either direction and nothing resets it on
// reconnection, exactly as the server keeps it.
//
// Threads: Encode runs on the sending thread and Decode on the link worker;
// both may be called from any thread. m_Guard serialises them and guards
// the AES coder (key and counter) and the XOR key. The RSA key is set in the
// constructor and only read afterwards.

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "foundation/CAESCoder.h"
#include "foundation/CRSACoderPub.h"
#include "foundation/CXorCoder.h"

class CBuffer;

class CDataPackCoder {
public:
    static constexpr int kHeaderSize = 16;
    static constexpr int kHeaderLengthOffset = 8;
    static constexpr int kHeaderWordOffset = 12;

    // Loads the built-in public key (QuoteKey.h). Without a usable built-in
    // key every RSA codec fails (Encode -2, Decode -10).
    CDataPackCoder();
    ~CDataPackCoder();
    CDataPackCoder(const CDataPackCoder&) = delete;
    CDataPackCoder& operator=(const CDataPackCoder&) = delete;

    // Sum of count bytes as unsigned values.
    static int GetCheckSum(const uint8_t* bytes, size_t count);

    // packet: the 16-byte header followed by the body, from the buffer's
    // block start. Codes the body with codec 1, 2 or 3 and writes the header
    // word; any other codec sends the body plain and records codec 0. Codec 3
    // replaces the body by the 128-byte RSA block and sets the header's body
    // length to 128. Returns 0; -1 when the packet is shorter than 16 bytes
    // (untouched); -2 when the cipher fails (no key, a codec-3 body over the
    // key size less 11 bytes); after -2 the packet must not be sent.
    int Encode(uint8_t codec, CBuffer& packet);

    // header: the frame's 16 bytes, updated in place (body length, and for
    // key exchanges the length of what is left). body: the whole content of
    // the buffer from its block start, replaced by the plain body. Returns 0
    // or:
    //   -1  body length differs from the header's
    //   -2  key exchange with an empty body
    //   -3  key exchange: the RSA block runs past the body
    //   -4  key exchange: malformed key block
    //   -5  key exchange: AES or XOR key not accepted (keys that were
    //       accepted stay in force)
    //   -6  codec above 6 (refused before any key is touched), or the rest
    //       of a key exchange changed length when decoded
    //   -7  key exchange: byte sum of the rest does not match
    //   -10 RSA step failed, byte sum mismatch, XOR or AES without a key
    // On a failure the body's content is not to be used. With bodyOffset the
    // body is what the buffer holds from that offset on (the bytes before it,
    // such as the frame's header in the link's dispatch block, are kept as
    // they are); bodyOffset must not exceed what the buffer holds.
    int Decode(uint8_t* header, CBuffer& body, uint32_t bodyOffset = 0);

    // The AES counter the next AES body starts with (for the link's tests
    // and logging). Any thread.
    void GetAesCounter(uint8_t counter[16]);

private:
    int DecodeKeyExchange(uint8_t codec, uint8_t* header, CBuffer& body, uint32_t bodyOffset);

    std::mutex m_Guard;
    CAESCoder aes;       // guarded by m_Guard
    CXorCoder xorCoder;  // guarded by m_Guard
    CRSACoderPub rsa;    // read only after construction
};
