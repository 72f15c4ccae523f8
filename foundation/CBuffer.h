#pragma once
// Growable byte buffer under every file format and quote-link packet.
//
// Producers append at the end. Consumers either remove bytes from the front
// (consume mode, the socket buffers) or move a read cursor over content that
// stays in place (cursor mode, the file loaders and reply parsers); the owner
// picks the mode by setting readMode after construction. Typed values are
// little-endian; a string is a u16 length and that many bytes.
//
// No locking inside: one thread at a time, the owner guards it.

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/AnsiString.h"

class CBuffer {
public:
    CBuffer();
    ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Sets noShrink, grows to at least size and makes the resulting capacity
    // the floor below which the block never shrinks.
    void Reserve(uint32_t size, bool noShrink);
    // Makes capacity at least need, doubling from max(capacity, minimum block).
    // Returns the new capacity, or 0 when it was already large enough.
    // Throws std::bad_alloc when the system refuses the memory.
    uint32_t Grow(uint32_t need);
    // Halves the block while it is at least twice max(arg, floor); never below
    // used, never when noShrink is set. Returns the new capacity or 0.
    uint32_t Shrink(uint32_t arg);

    // Appending; each returns the number of bytes appended.
    int Write(const void* p, int len)
    {
        // Room already there: the copy alone (the common case of a loader's
        // many small appends).
        if (len > 0 && uint64_t(m_used) + uint32_t(len) <= m_capacity) {
            Copy(m_data + m_used, p, uint32_t(len));
            m_used += uint32_t(len);
            return len;
        }
        return WriteGrowing(p, len);
    }
    int WriteByte(uint8_t v);
    int WriteWord(uint16_t v);
    int WriteDWord(uint32_t v);
    // Appends the length modulo 65536 as u16, then that many bytes of s (a
    // longer text is cut: peers read the u16). Returns length + 2.
    int WriteString(const AnsiString& s);
    // A packed number travels as its raw 32 bits.
    template <typename Packed> int WritePackedNumber(const Packed& v) { return WriteDWord(v.GetRawData()); }

    // Reading: each throws int -1 when fewer bytes are unread than it needs
    // and then leaves the buffer as it was (ReadString excepted: its two
    // length bytes are already consumed when the body is short).
    uint32_t Read(void* dst, uint32_t n)
    {
        // Cursor mode with a block that cannot shrink: the copy alone.
        if (readMode && uint64_t(m_cursor) + n <= m_used && (m_noShrink || m_floor >= m_capacity)) {
            Copy(dst, m_data + m_cursor, n);
            m_cursor += n;
            return n;
        }
        return ReadAndShrink(dst, n);
    }
    uint8_t ReadByte();
    uint16_t ReadWord();
    uint32_t ReadDWord();
    // Returns length + 2; a zero length leaves out untouched.
    int ReadString(AnsiString& out);
    template <typename Packed> Packed ReadPackedNumber() { return Packed::FromRawData(ReadDWord()); }
    // Cursor mode: advances the cursor, returns n. Consume mode: drops the
    // first n bytes, returns 0. Throws -1 when fewer than n bytes are unread.
    uint32_t Skip(uint32_t n)
    {
        if (readMode && m_data && uint64_t(m_cursor) + n <= m_used) {
            m_cursor += n;
            return n;
        }
        return SkipOrDrop(n);
    }

    // Unread bytes.
    uint32_t GetDataSize() const;
    // Block start + offset (from the block start, not the cursor); null
    // before the first growth. Valid until the next call that changes the
    // buffer.
    uint8_t* GetBuffer(uint32_t offset = 0) const { return m_data ? m_data + offset : nullptr; }
    // Removes min(n, used) bytes from the front / end; returns the count.
    uint32_t DeleteHead(uint32_t n);
    uint32_t DeleteTail(uint32_t n);
    void Clear();

    // Replaces the file at path with everything held (in cursor mode also the
    // bytes before the cursor), through a temporary file and a rename.
    // Returns false when the file could not be written; true also when there
    // is nothing to save, in which case no file is created or changed.
    bool SaveToFile(const AnsiString& path) const;
    // Appends the whole file at path to what the buffer holds. A missing or
    // empty file changes nothing; callers test GetDataSize afterwards.
    void LoadFromFile(const AnsiString& path);

    uint32_t Used() const { return m_used; }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t Cursor() const { return m_cursor; }

    // 0 = consume mode, 1 = cursor mode; set by the owner after construction.
    uint8_t readMode = 0;

    // The smallest block any buffer takes: the page size doubled up to 8192.
    static uint32_t MinimumBlockSize();

private:
    // memcpy, with the short lengths of typed values and small records done
    // in place as two overlapping words instead of a library call.
    static void Copy(void* to, const void* from, uint32_t n)
    {
        auto* d = static_cast<uint8_t*>(to);
        const auto* s = static_cast<const uint8_t*>(from);
        if (n >= 8 && n <= 16) {
            uint64_t head, tail;
            std::memcpy(&head, s, 8);
            std::memcpy(&tail, s + n - 8, 8);
            std::memcpy(d, &head, 8);
            std::memcpy(d + n - 8, &tail, 8);
        } else if (n >= 4 && n < 8) {
            uint32_t head, tail;
            std::memcpy(&head, s, 4);
            std::memcpy(&tail, s + n - 4, 4);
            std::memcpy(d, &head, 4);
            std::memcpy(d + n - 4, &tail, 4);
        } else if (n) {
            std::memcpy(d, s, n);
        }
    }

    int WriteGrowing(const void* p, int len);
    uint32_t SkipOrDrop(uint32_t n);
    uint32_t ReadAndShrink(void* dst, uint32_t n);
    void Reallocate(uint32_t size);
    void RemoveFront(uint32_t n);

    uint8_t* m_data = nullptr;
    uint32_t m_used = 0;
    uint32_t m_capacity = 0;
    uint32_t m_floor = 0;
    bool m_noShrink = false;
    uint32_t m_cursor = 0;
};
