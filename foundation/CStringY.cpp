/*
 * Keeps m_pchData on text that lies directly behind its Block header, so the header is found by
 * stepping one Block back. New text enters through AssignCopy and in-place writes are prepared by
 * MakePrivate; when either needs a fresh block, it fills that block, releases the old one and then
 * switches the pointer. Release leaves the object on the static empty block, so m_pchData is never
 * null.
 */
#include "foundation/CStringY.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace {

struct EmptyStorage {
    // chars() points just past the header, so nul has to follow it directly to serve as the empty
    // text.
    CStringY::Block header;
    char nul[4];
};

constinit EmptyStorage g_Empty{{-1, 0, 0}, {0, 0, 0, 0}};

}  // namespace

char* CStringY::EmptyData() { return g_Empty.header.chars(); }

CStringY::Block* CStringY::Allocate(int32_t capacity)
{
    void* memory = std::malloc(sizeof(Block) + size_t(capacity) + 1);
    if (!memory)
        throw std::bad_alloc();
    Block* block = new (memory) Block{{1}, 0, capacity};
    block->chars()[0] = '\0';
    return block;
}

CStringY::CStringY() : m_pchData(EmptyData()) { }

CStringY::CStringY(const char* s) : m_pchData(EmptyData())
{
    if (s && *s)
        AssignCopy(s, int32_t(std::strlen(s)));
}

CStringY::CStringY(const CStringY& other) : m_pchData(other.m_pchData)
{
    // The static block's count stays at -1: copying skips it here, and Release skips it too.
    if (m_pchData != EmptyData())
        GetBlock()->refs.fetch_add(1, std::memory_order_relaxed);
}

CStringY& CStringY::operator=(const CStringY& other)
{
    if (m_pchData != other.m_pchData) {
        // The copy takes its reference before the old block loses one; after the swap, its
        // destructor releases the old block.
        CStringY copy(other);
        std::swap(m_pchData, copy.m_pchData);
    }
    return *this;
}

CStringY& CStringY::operator=(const char* s)
{
    if (!s || !*s) {
        Release();
        return *this;
    }
    // s may point into this string's own block: copy it first.
    const std::string text(s);
    AssignCopy(text.data(), int32_t(text.size()));
    return *this;
}

CStringY::~CStringY() { Release(); }

void CStringY::Release()
{
    char* const chars = m_pchData;
    m_pchData = EmptyData();
    if (chars == EmptyData())
        return;
    Block* block = reinterpret_cast<Block*>(chars) - 1;
    // fetch_sub returns the count before the drop, so 1 marks the last owner. The acquire-release
    // order puts the other owners' accesses before the free.
    if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        block->~Block();
        std::free(block);
    }
}

void CStringY::AssignCopy(const char* s, int32_t length)
{
    // Allocating before Release means a bad_alloc leaves the string as it was.
    Block* fresh = Allocate(length);
    std::memcpy(fresh->chars(), s, size_t(length));
    fresh->chars()[length] = '\0';
    fresh->length = length;
    Release();
    m_pchData = fresh->chars();
}

int32_t CStringY::GetLength() const { return GetBlock()->length; }

void CStringY::MakePrivate(int32_t minCapacity)
{
    Block* block = GetBlock();
    // The empty block's -1 also counts as shared, so even GetBuffer(0) on an empty string moves to
    // a heap block.
    const bool shared = block->refs.load(std::memory_order_acquire) != 1;
    if (!shared && block->capacity >= minCapacity)
        return;
    const int32_t length = block->length;
    Block* fresh = Allocate(std::max(minCapacity, length));
    std::memcpy(fresh->chars(), block->chars(), size_t(length) + 1);
    fresh->length = length;
    Release();
    m_pchData = fresh->chars();
}

char* CStringY::GetBuffer(int32_t minLength)
{
    MakePrivate(std::max(minLength, GetLength()));
    return m_pchData;
}

void CStringY::ReleaseBuffer(int32_t newLength)
{
    MakePrivate(GetLength());
    Block* block = GetBlock();
    if (newLength < 0)
        newLength = int32_t(strnlen(block->chars(), size_t(block->capacity)));
    newLength = std::min(newLength, block->capacity);
    block->length = newLength;
    block->chars()[newLength] = '\0';
}

int32_t CStringY::Replace(const char* oldText, const char* newText)
{
    if (!oldText || !*oldText)
        return 0;
    const std::string from(oldText);
    const std::string to(newText ? newText : "");
    const std::string_view text(m_pchData, size_t(GetLength()));

    std::string result;
    int32_t count = 0;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(from, start);
        if (at == std::string_view::npos)
            break;
        result.append(text, start, at - start);
        result += to;
        // The search moves on in the old text, so inserted text is not searched: replacing "-" by
        // "+-" in "a-b-c" matches at 1 and 3 and gives "a+-b+-c".
        start = at + from.size();
        ++count;
    }
    if (count == 0)
        return 0;
    result.append(text, start, std::string_view::npos);
    AssignCopy(result.data(), int32_t(result.size()));
    return count;
}
