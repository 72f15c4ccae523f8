#pragma once
// Array of untyped pointers embedded in the model's tables, the link's
// pending lists and the data-centre store. It never owns what its entries
// point to: whoever puts an object in deletes it.
//
// Growth is coarse on purpose: an insertion that needs more room takes a
// zero-filled block of max(capacity + 500, needed) entries (500 for the first
// block), so a table filled one entry at a time reallocates once per 500.
//
// No locking inside: the owner guards the array (most owners hold it beside a
// CWRGuard or a CMultiReadExclusiveWrite).

#include <cstdint>
#include <memory>

class CPtrArray {
public:
    CPtrArray() = default;
    // Frees the block of entries, not the objects.
    ~CPtrArray() = default;
    CPtrArray(const CPtrArray&) = delete;
    CPtrArray& operator=(const CPtrArray&) = delete;
    // The moved-from array is left empty with no block.
    CPtrArray(CPtrArray&& other) noexcept;
    CPtrArray& operator=(CPtrArray&& other) noexcept;

    int GetCount() const { return m_count; }
    int GetCapacity() const { return m_capacity; }

    // Entry at index, or null when index is not below GetCount().
    void* GetAt(int index) const;
    // Replaces the entry at index; false (nothing changed) when index is not
    // below GetCount().
    bool SetAt(int index, void* p);
    // Index of the first entry equal to p, or -1.
    int IndexOf(const void* p) const;

    // Appends p, growing by the rule above. Returns its index.
    // Throws std::bad_alloc when memory is refused (the array is unchanged).
    int Add(void* p);
    // Inserts p before the entry at index (index == GetCount() appends); the
    // later entries move up. Returns false, changing nothing, when index is
    // outside 0..GetCount(). Throws as Add.
    bool Insert(int index, void* p);
    // Removes count entries from index on, moving the later ones down; the
    // block keeps its size. Returns false, changing nothing, unless
    // 0 <= index, 0 <= count and index + count <= GetCount().
    bool RemoveAt(int index, int count = 1);
    // Count 0; the block keeps its size.
    void RemoveAll() { RemoveAt(0, m_count); }

    // The entries [begin, end); valid until the next insertion.
    void* const* begin() const { return m_items.get(); }
    void* const* end() const { return m_items.get() + m_count; }

private:
    // Makes room for `needed` entries by the growth rule.
    void EnsureRoom(std::int64_t needed);

    std::unique_ptr<void*[]> m_items;
    std::int32_t m_capacity = 0;
    std::int32_t m_count = 0;
};
