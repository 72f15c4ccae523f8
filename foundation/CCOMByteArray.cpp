/*
 * Keeps bytes in a C heap block that each successful non-empty append resizes to the exact new
 * size, so no spare room is held between calls.
 */
#include "foundation/CCOMByteArray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

CCOMByteArray::CCOMByteArray() { SetSize(0, -1); }

CCOMByteArray::~CCOMByteArray() { std::free(data); }

bool CCOMByteArray::SetSize(int32_t n, int32_t newGrowBy)
{
    if (n < 0)
        n = 0;
    growBy = newGrowBy;
    if (size != 0) {
        std::free(data);
        data = nullptr;
        size = 0;
    }
    if (n == 0) {
        std::free(data);
        data = nullptr;
        return true;
    }
    // data is null by now, so realloc acts as a plain allocation.
    void* block = std::realloc(data, size_t(n));
    if (!block)
        return false;
    data = static_cast<uint8_t*>(block);
    size = n;
    return true;
}

void CCOMByteArray::RemoveAll() { SetSize(0, -1); }

bool CCOMByteArray::Append(const void* p, int32_t len)
{
    // Subtracting from INT32_MAX avoids the overflow that size + len could cause.
    if (len < 0 || (len > 0 && !p) || len > INT32_MAX - size)
        return false;
    if (len == 0)
        return true;
    // A failed realloc leaves the old block valid, so data is replaced only after the check.
    void* block = std::realloc(data, size_t(size) + size_t(len));
    if (!block)
        return false;
    data = static_cast<uint8_t*>(block);
    std::memcpy(data + size, p, size_t(len));
    size += len;
    return true;
}

int32_t CCOMByteArray::Add(uint8_t b)
{
    Append(&b, 1);
    return size;
}

void CCOMByteArray::SetAt(uint8_t b, int32_t pos)
{
    if (pos >= 0 && pos < size)
        data[pos] = b;
}
