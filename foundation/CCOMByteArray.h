#pragma once
// Growable byte array of the Base64 coder.
//
// Owns its bytes (C run-time heap). One thread at a time.

#include <cstdint>

class CCOMByteArray {
public:
    CCOMByteArray();
    virtual ~CCOMByteArray();
    CCOMByteArray(const CCOMByteArray&) = delete;
    CCOMByteArray& operator=(const CCOMByteArray&) = delete;

    int32_t GetSize() const { return size; }
    // The bytes; null when the array is empty. Valid until the next change.
    uint8_t* GetData() const { return data; }

    // Makes the array n bytes long (a negative n counts as 0). When it held
    // bytes they are dropped and the new content is undefined; an empty array
    // just takes n bytes. Returns false (array left empty) when memory runs
    // out.
    bool SetSize(int32_t n, int32_t growBy = -1);
    void RemoveAll();
    // Appends len bytes at p, keeping the content. Returns false (array
    // unchanged) when memory runs out or len is negative.
    bool Append(const void* p, int32_t len);
    // Appends one byte; returns the new size.
    int32_t Add(uint8_t b);
    // data[pos] = b; a pos outside 0 .. size - 1 writes nothing.
    void SetAt(uint8_t b, int32_t pos);

private:
    uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t capacity = 0;  // not used: the block is always exactly size bytes
    int32_t growBy = 1;
};
