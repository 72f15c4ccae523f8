#pragma once
// Reference-counted 8-bit string with copy on write, used by the credential
// encryptor.
//
// Copies share one heap block and raise its count atomically; the first
// write to a shared block makes a private copy; the last release frees it.
// All empty strings share one static block that is never freed. Different
// CStringY objects may be used from different threads even when they share a
// block; one object is used by one thread at a time.

#include <atomic>
#include <cstdint>

class CStringY {
public:
    CStringY();
    // The bytes of s up to its NUL; a null s gives the empty string.
    CStringY(const char* s);  // NOLINT: converts like the text it holds
    CStringY(const CStringY& other);
    CStringY& operator=(const CStringY& other);
    // Copies s (null: empty) into a private block.
    CStringY& operator=(const char* s);
    ~CStringY();

    int32_t GetLength() const;
    // The characters, NUL terminated; valid until this object changes.
    const char* GetData() const { return m_pchData; }

    // Makes the block private with room for at least max(minLength, length)
    // characters and a NUL, keeping the text; returns the characters for the
    // caller to write, valid until ReleaseBuffer or the next change.
    char* GetBuffer(int32_t minLength);
    // Ends a GetBuffer write: newLength -1 means up to the first NUL; other
    // values are clamped to 0 .. capacity. Writes the NUL at the new length.
    void ReleaseBuffer(int32_t newLength = -1);

    // Replaces every occurrence of oldText by newText, left to right,
    // continuing after each inserted text and across embedded NULs. Returns
    // the number replaced; an empty or null oldText replaces nothing.
    int32_t Replace(const char* oldText, const char* newText);

    struct Block {
        std::atomic<int32_t> refs;  // -1: the shared empty block
        int32_t length;
        int32_t capacity;
        char* chars() { return reinterpret_cast<char*>(this + 1); }
    };

private:
    Block* GetBlock() const { return reinterpret_cast<Block*>(m_pchData) - 1; }
    static char* EmptyData();
    static Block* Allocate(int32_t capacity);
    void Release();
    void AssignCopy(const char* s, int32_t length);
    void MakePrivate(int32_t minCapacity);

    char* m_pchData;
};
