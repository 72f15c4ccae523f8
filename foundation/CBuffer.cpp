/*
 * Stores bytes in one block of system pages that doubles when an append needs room and halves when
 * the content has become small enough. Appends that do not fit go through WriteGrowing to Grow;
 * reads and deletions end in Shrink unless the inline fast paths or an early return apply. The
 * content is the first m_used bytes, and the cursor must stay within them, because the unread
 * count is an unsigned difference.
 */
#include "foundation/CBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/Files.h"
#include "platform/PageBlock.h"

namespace {

[[noreturn]] void Underflow() { throw -1; }

}  // namespace

uint32_t CBuffer::MinimumBlockSize()
{
    // Worked out once, on the first call: 4096-byte pages give 8192, 65536-byte pages give one
    // page.
    static const uint32_t size = [] {
        const uint32_t step = static_cast<uint32_t>(PageSize());
        uint32_t s = step;
        while (s < 8192)
            s += step;
        return s;
    }();
    return size;
}

CBuffer::CBuffer() { MinimumBlockSize(); }

CBuffer::~CBuffer() { FreePages(m_data, m_capacity); }

void CBuffer::Reallocate(uint32_t size)
{
    // Blocks are whole pages from the system: a buffer of several megabytes
    // goes back to the system at once instead of lingering in the heap. The
    // pages move instead of the bytes, so a buffer that doubles its way
    // to many megabytes is not copied at every step.
    m_data = static_cast<uint8_t*>(m_data ? ResizePages(m_data, m_capacity, size) : AllocatePages(size));
    m_capacity = size;
}

void CBuffer::Reserve(uint32_t size, bool noShrink)
{
    m_noShrink = noShrink;
    Grow(size);
    // The floor is the capacity reached, not the size asked for: with a minimum block of 8192,
    // reserving 10000 in a new buffer sets it to 16384.
    m_floor = m_capacity;
}

uint32_t CBuffer::Grow(uint32_t need)
{
    if (m_capacity >= need)
        return 0;
    // Doubling is done in 64 bits: from 2^31 a 32-bit size would wrap to 0 and the loop would
    // never end.
    uint64_t size = std::max(m_capacity, MinimumBlockSize());
    while (size < need)
        size *= 2;
    if (size > UINT32_MAX)
        throw std::bad_alloc();
    Reallocate(static_cast<uint32_t>(size));
    return m_capacity;
}

uint32_t CBuffer::Shrink(uint32_t arg)
{
    if (m_noShrink || m_floor >= m_capacity || arg < m_used)
        return 0;
    const uint32_t m = std::max(arg, m_floor);
    if (m == 0)
        return 0;  // halving towards nothing would never stop
    // Halving a size of at least 2m leaves at least m, so the content still fits: 65536 with m =
    // 5000 stops at 8192.
    uint64_t size = m_capacity;
    while (size >= 2ull * m)
        size /= 2;
    if (size == m_capacity)
        return 0;
    Reallocate(static_cast<uint32_t>(size));
    return m_capacity;
}

int CBuffer::WriteGrowing(const void* p, int len)
{
    if (len <= 0)
        return 0;
    const uint64_t need = uint64_t(m_used) + uint32_t(len);
    if (need > UINT32_MAX)
        throw std::bad_alloc();
    // Growing may move the block, so p must not point into this buffer.
    Grow(static_cast<uint32_t>(need));
    std::memcpy(m_data + m_used, p, static_cast<uint32_t>(len));
    m_used += static_cast<uint32_t>(len);
    return len;
}

int CBuffer::WriteByte(uint8_t v) { return Write(&v, 1); }

int CBuffer::WriteWord(uint16_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return Write(b, 2);
}

int CBuffer::WriteDWord(uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return Write(b, 4);
}

int CBuffer::WriteString(const AnsiString& s)
{
    // A text of 70000 bytes is written as length 4464 with its first 4464 bytes.
    const uint16_t length = static_cast<uint16_t>(s.Length() & 0xFFFF);
    WriteWord(length);
    Write(s.data(), length);
    return length + 2;
}

// Needs n <= m_used, or the unsigned subtraction wraps; callers check or clamp first.
void CBuffer::RemoveFront(uint32_t n)
{
    std::memmove(m_data, m_data + n, m_used - n);
    m_used -= n;
    m_cursor = std::min(m_cursor, m_used);
}

uint32_t CBuffer::ReadAndShrink(void* dst, uint32_t n)
{
    if (readMode) {
        if (uint64_t(m_cursor) + n > m_used)
            Underflow();
        if (n)
            std::memcpy(dst, m_data + m_cursor, n);
        m_cursor += n;
    } else {
        if (n > m_used)
            Underflow();
        // A buffer that has never grown has a null block, which memcpy must not be given even for
        // zero bytes.
        if (n) {
            std::memcpy(dst, m_data, n);
            RemoveFront(n);
        }
    }
    Shrink(m_used);
    return n;
}

uint8_t CBuffer::ReadByte()
{
    uint8_t b;
    Read(&b, 1);
    return b;
}

uint16_t CBuffer::ReadWord()
{
    uint8_t b[2];
    Read(b, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint32_t CBuffer::ReadDWord()
{
    uint8_t b[4];
    Read(b, 4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

int CBuffer::ReadString(AnsiString& out)
{
    const uint16_t length = ReadWord();
    if (length == 0)
        return 2;
    if (length > GetDataSize())
        Underflow();
    // Taken only after ReadWord, which in consume mode has moved the text to the block start and
    // may have reallocated the block.
    const uint8_t* from = m_data + (readMode ? m_cursor : 0);
    out = AnsiString(reinterpret_cast<const char*>(from), length);
    if (readMode)
        m_cursor += length;
    else
        DeleteHead(length);
    return length + 2;
}

uint32_t CBuffer::SkipOrDrop(uint32_t n)
{
    if (n > GetDataSize())
        Underflow();
    if (readMode) {
        m_cursor += n;
        return n;
    }
    if (n)
        RemoveFront(n);
    Shrink(m_used);
    return 0;
}

uint32_t CBuffer::GetDataSize() const
{
    if (!m_data)
        return 0;
    return readMode ? m_used - m_cursor : m_used;
}

uint32_t CBuffer::DeleteHead(uint32_t n)
{
    n = std::min(n, m_used);
    if (n > 0) {
        RemoveFront(n);
        Shrink(m_used);
    }
    return n;
}

uint32_t CBuffer::DeleteTail(uint32_t n)
{
    n = std::min(n, m_used);
    if (n > 0) {
        m_used -= n;
        // Cutting the tail can leave the cursor past the end; pulling it back makes the unread
        // count 0 instead of a huge wrapped number.
        m_cursor = std::min(m_cursor, m_used);
        Shrink(m_used);
    }
    return n;
}

void CBuffer::Clear()
{
    m_used = 0;
    m_cursor = 0;
    // Without a floor the block is kept for reuse; with a floor of 8192, a 65536-byte block
    // returns to 8192 unless shrinking is off.
    Shrink(0);
}

bool CBuffer::SaveToFile(const AnsiString& path) const
{
    if (!m_data || m_used == 0)
        return true;
    return WriteFileAtomically(path.str(), std::string_view(reinterpret_cast<const char*>(m_data), m_used));
}

void CBuffer::LoadFromFile(const AnsiString& path)
{
    // Reading into a separate string first means a failed read leaves the buffer untouched.
    std::string bytes;
    if (!ReadWholeFile(path.str(), bytes, INT32_MAX))
        return;
    Write(bytes.data(), static_cast<int>(bytes.size()));
}
