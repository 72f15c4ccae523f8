#pragma once
// Base64 coder of the credential encryptor.
//
// The encoders write one "=" more than standard Base64 when the input length
// is a multiple of 3 (also for no input), and the decoders report success
// only when they stop at an "=": the web servers that read these texts were
// written against that pair, so both quirks stay. The line-breaking encoder
// writes CR LF after every 72 characters that end a group of three bytes.
//
// No state but a constant table; any thread.

#include "foundation/CCOMByteArray.h"
#include "foundation/CStringY.h"

class CBase64Coding {
public:
    virtual ~CBase64Coding() = default;

    // Decodes the characters of in into out (replaced), skipping tab, LF, CR
    // and blank. A group whose first or second character is "=" ends the
    // decoding; "=" third or fourth ends it after 1 or 2 more bytes; these
    // return 1 with the bytes so far. Input that ends at a group boundary
    // keeps the bytes but returns 0. An invalid character, or input that ends
    // inside a group, leaves out empty and returns 0. in and out must be
    // different objects.
    virtual int Decode(const CCOMByteArray& in, CCOMByteArray& out);
    virtual int Decode(const CStringY& in, CCOMByteArray& out);

    // Base64 of in into out (replaced), without line breaks. Returns 1.
    virtual int Encode(const CCOMByteArray& in, CCOMByteArray& out);
    // Base64 of in into out (replaced), with CR LF after each 72 characters
    // that end a group made from three bytes. Returns 1.
    virtual int Encode(const CCOMByteArray& in, CStringY& out);
};
