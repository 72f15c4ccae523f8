#pragma once
// A read cursor over bytes it does not own: a frame the link has just
// assembled, read where it lies instead of being copied out first.
//
// Every read checks what remains before it touches anything: when fewer
// bytes remain than it needs it returns false and leaves both its output and
// the position as they were (ReadString excepted, as CBuffer's: its two
// length bytes are taken when the text is short). Nothing throws. Values are
// little-endian; a string is a u16 length and that many bytes, as CBuffer
// writes them.
//
// The bytes must outlive the reader and stay unchanged while it reads them.
// No locking inside: one thread at a time.

#include <cstdint>
#include <cstring>
#include <span>

#include "platform/AnsiString.h"

class CByteReader {
public:
    CByteReader() = default;
    // Reads bytes from their first one on.
    explicit CByteReader(std::span<const uint8_t> bytes) : m_Bytes(bytes) { }
    // Reads bytes from position on; a position past the end reads nothing.
    CByteReader(std::span<const uint8_t> bytes, uint32_t position) : m_Bytes(bytes), m_Position(position)
    {
        if (m_Position > m_Bytes.size())
            m_Position = static_cast<uint32_t>(m_Bytes.size());
    }

    bool ReadByte(uint8_t& out)
    {
        if (Remaining() < 1)
            return false;
        out = m_Bytes[m_Position++];
        return true;
    }
    bool ReadWord(uint16_t& out)
    {
        if (Remaining() < 2)
            return false;
        const uint8_t* p = m_Bytes.data() + m_Position;
        out = static_cast<uint16_t>(p[0] | (p[1] << 8));
        m_Position += 2;
        return true;
    }
    bool ReadDWord(uint32_t& out)
    {
        if (Remaining() < 4)
            return false;
        const uint8_t* p = m_Bytes.data() + m_Position;
        out = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
            (static_cast<uint32_t>(p[3]) << 24);
        m_Position += 4;
        return true;
    }
    // n bytes into dst.
    bool Read(void* dst, uint32_t n)
    {
        if (Remaining() < n)
            return false;
        if (n > 0)
            std::memcpy(dst, m_Bytes.data() + m_Position, n);
        m_Position += n;
        return true;
    }
    // A u16 length L, then L bytes into out; L = 0 leaves out as it was.
    // False when the length is not all there (nothing taken) or when fewer
    // than L bytes follow it (the length is taken, out is left as it was).
    bool ReadString(AnsiString& out);
    // Steps over n bytes.
    bool Skip(uint32_t n)
    {
        if (Remaining() < n)
            return false;
        m_Position += n;
        return true;
    }

    // Bytes from the start of the view to the position.
    uint32_t Position() const { return m_Position; }
    uint32_t Remaining() const { return static_cast<uint32_t>(m_Bytes.size()) - m_Position; }
    // The whole view the reader was made over.
    std::span<const uint8_t> Bytes() const { return m_Bytes; }
    // Moves the position to position, which must not lie past the end (a
    // larger one stops at the end).
    void Seek(uint32_t position)
    {
        m_Position = position <= m_Bytes.size() ? position : static_cast<uint32_t>(m_Bytes.size());
    }

private:
    std::span<const uint8_t> m_Bytes;
    uint32_t m_Position = 0;
};
