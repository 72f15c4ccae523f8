/*
 * Keeps untyped pointers in one contiguous block, where the first m_count of m_capacity slots are
 * in use and the slots beyond are null. Add and Insert both go through EnsureRoom before they
 * touch a slot, so a refused allocation leaves the array as it was. Removal closes the gap and
 * clears the freed tail, but never shrinks the block.
 */
#include "foundation/CPtrArray.h"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

namespace {
constexpr std::int64_t kGrowBy = 500;
}

CPtrArray::CPtrArray(CPtrArray&& other) noexcept
    : m_items(std::move(other.m_items)), m_capacity(std::exchange(other.m_capacity, 0)),
      m_count(std::exchange(other.m_count, 0))
{
}

CPtrArray& CPtrArray::operator=(CPtrArray&& other) noexcept
{
    if (this != &other) {
        m_items = std::move(other.m_items);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_count = std::exchange(other.m_count, 0);
    }
    return *this;
}

void* CPtrArray::GetAt(int index) const
{
    return index >= 0 && index < m_count ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

bool CPtrArray::SetAt(int index, void* p)
{
    if (index < 0 || index >= m_count)
        return false;
    m_items[static_cast<std::size_t>(index)] = p;
    return true;
}

int CPtrArray::IndexOf(const void* p) const
{
    const auto it = std::find(begin(), end(), p);
    return it == end() ? -1 : static_cast<int>(it - begin());
}

void CPtrArray::EnsureRoom(std::int64_t needed)
{
    if (needed <= m_capacity)
        return;
    // With capacity 500 and 501 entries needed, this gives max(1000, 501) = 1000. The sum is made
    // in 64 bits so that the limit check below sees the true size.
    const std::int64_t size = std::max<std::int64_t>(m_capacity + kGrowBy, needed);
    if (size > std::numeric_limits<std::int32_t>::max())
        throw std::bad_alloc();
    // new T[n]() zero-fills, as the entries past count are expected to be.
    std::unique_ptr<void*[]> block(new void*[static_cast<std::size_t>(size)]());
    std::copy(begin(), end(), block.get());
    // Replacing m_items frees the old block, so the entries must be copied before this.
    m_items = std::move(block);
    m_capacity = static_cast<std::int32_t>(size);
}

int CPtrArray::Add(void* p)
{
    EnsureRoom(std::int64_t{m_count} + 1);
    m_items[static_cast<std::size_t>(m_count)] = p;
    return m_count++;
}

bool CPtrArray::Insert(int index, void* p)
{
    if (index < 0 || index > m_count)
        return false;
    EnsureRoom(std::int64_t{m_count} + 1);
    // Fetched only after EnsureRoom, which may have replaced the block.
    void** items = m_items.get();
    // Source and target overlap by all but one slot, so the copy has to run from the top down.
    std::move_backward(items + index, items + m_count, items + m_count + 1);
    items[index] = p;
    ++m_count;
    return true;
}

bool CPtrArray::RemoveAt(int index, int count)
{
    // The 64-bit sum keeps a large index plus a large count from wrapping past the check.
    if (index < 0 || count < 0 || std::int64_t{index} + count > m_count)
        return false;
    void** items = m_items.get();
    std::move(items + index + count, items + m_count, items + index);
    m_count -= count;
    // Stale pointers past count would outlive the objects they name.
    std::fill(items + m_count, items + m_count + count, nullptr);
    return true;
}
