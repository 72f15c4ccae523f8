#pragma once
// Growable record arrays of the market model.
//
// CArray<T> is a plain growable array whose new elements are value-initialised
// (all zero for the model's records). CSortArrayEx<T, KeyOf> keeps a CArray
// ordered by a key taken from each record, with binary search; the key must
// have a strict weak ordering under operator< (integers, tuples of integers).
//
// Neither type locks: the owner guards it. Pointers and references into an
// array stay valid only until the next call that adds or removes elements.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

template <typename T> class CArray {
public:
    CArray() = default;
    explicit CArray(int growBy) : m_nGrowBy(growBy < 0 ? 0 : growBy) { }

    int GetSize() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }

    // Growth step when the array is full: growBy when set, else one eighth of
    // the current size kept between 4 and 1024 elements.
    int GetGrowBy() const { return m_nGrowBy; }
    void SetGrowBy(int growBy) { m_nGrowBy = growBy < 0 ? 0 : growBy; }
    // Slots held (as grown by the rule above).
    int GetCapacity() const { return static_cast<int>(m_items.capacity()); }

    // Resizes to n elements (n < 0 counts as 0); new elements are zero.
    void SetSize(int n)
    {
        std::size_t want = n < 0 ? 0 : static_cast<std::size_t>(n);
        Reserve(want);
        m_items.resize(want);
    }

    // Unchecked element access; index must be in 0 .. GetSize() - 1.
    T& operator[](int index) { return m_items[static_cast<std::size_t>(index)]; }
    const T& operator[](int index) const { return m_items[static_cast<std::size_t>(index)]; }
    T& GetAt(int index) { return (*this)[index]; }
    const T& GetAt(int index) const { return (*this)[index]; }

    // First element, null when empty. Valid until the array changes size.
    T* GetData() { return m_items.empty() ? nullptr : m_items.data(); }
    const T* GetData() const { return m_items.empty() ? nullptr : m_items.data(); }

    // Appends item; returns its index.
    int Add(const T& item)
    {
        Reserve(m_items.size() + 1);
        m_items.push_back(item);
        return GetSize() - 1;
    }

    // Inserts item before index (clamped to 0 .. GetSize()); returns the index used.
    int InsertAt(int index, const T& item)
    {
        std::size_t at = std::clamp<std::ptrdiff_t>(index, 0, GetSize());
        Reserve(m_items.size() + 1);
        m_items.insert(m_items.begin() + static_cast<std::ptrdiff_t>(at), item);
        return static_cast<int>(at);
    }

    // Removes count elements from index; a range outside the array is clipped.
    void RemoveAt(int index, int count = 1)
    {
        if (index < 0 || count <= 0 || index >= GetSize())
            return;
        int end = std::min(GetSize(), index + count);
        m_items.erase(m_items.begin() + index, m_items.begin() + end);
    }

    void RemoveAll() { m_items.clear(); }

    typename std::vector<T>::iterator begin() { return m_items.begin(); }
    typename std::vector<T>::iterator end() { return m_items.end(); }
    typename std::vector<T>::const_iterator begin() const { return m_items.begin(); }
    typename std::vector<T>::const_iterator end() const { return m_items.end(); }

protected:
    // Grows the block by the growth rule until it holds need elements.
    void Reserve(std::size_t need)
    {
        std::size_t cap = m_items.capacity();
        if (need <= cap)
            return;
        while (cap < need) {
            std::size_t step = m_nGrowBy > 0 ? static_cast<std::size_t>(m_nGrowBy)
                                             : std::clamp<std::size_t>(m_items.size() / 8, 4, 1024);
            cap += step;
        }
        m_items.reserve(cap);
    }

    std::vector<T> m_items;
    int m_nGrowBy = 0;
};

// Key of a record for CSortArrayEx. Integers are their own key; a record type
// specialises this next to its definition with a static Get(const T&).
template <typename T, typename Enable = void> struct CSortKeyOf;

template <typename T> struct CSortKeyOf<T, std::enable_if_t<std::is_arithmetic_v<T>>> {
    static T Get(const T& v) { return v; }
};

// A CArray kept ordered by key, ascending unless the flag says otherwise.
// Keys are unique: Add refuses an equal key, AddOrReplace overwrites it.
template <typename T, typename KeyOf = CSortKeyOf<T>> class CSortArrayEx : public CArray<T> {
public:
    using Key = std::decay_t<decltype(KeyOf::Get(std::declval<const T&>()))>;

    CSortArrayEx() = default;
    explicit CSortArrayEx(int growBy) : CArray<T>(growBy) { }

    // 1 ascending (the default), 0 descending. Change it only while empty.
    int m_bAscending = 1;

    // Binary search. Returns true when a record with key exists; *pos
    // receives its index, or the index where such a record would be inserted.
    bool Search(const Key& key, int* pos) const
    {
        auto first = this->m_items.begin();
        auto it = std::lower_bound(
            first, this->m_items.end(), key, [this](const T& rec, const Key& k) { return Before(KeyOf::Get(rec), k); });
        if (pos)
            *pos = static_cast<int>(it - first);
        return it != this->m_items.end() && !Before(key, KeyOf::Get(*it));
    }

    // Index of the record with key, or -1.
    int Find(const Key& key) const
    {
        int pos = 0;
        return Search(key, &pos) ? pos : -1;
    }

    // Record with key or null; valid until the array changes.
    T* Get(const Key& key)
    {
        int i = Find(key);
        return i < 0 ? nullptr : &(*this)[i];
    }
    const T* Get(const Key& key) const
    {
        int i = Find(key);
        return i < 0 ? nullptr : &(*this)[i];
    }

    // Inserts item at its ordered position; returns the index, or -1 (and
    // changes nothing) when a record with the same key is present.
    int Add(const T& item)
    {
        int pos = 0;
        if (Search(KeyOf::Get(item), &pos))
            return -1;
        return CArray<T>::InsertAt(pos, item);
    }

    // Overwrites every field of the record with item's key, or inserts item
    // at its ordered position. Returns the index.
    int AddOrReplace(const T& item)
    {
        int pos = 0;
        if (Search(KeyOf::Get(item), &pos)) {
            (*this)[pos] = item;
            return pos;
        }
        return CArray<T>::InsertAt(pos, item);
    }

    // Removes the record with key; returns whether one was there.
    bool Remove(const Key& key)
    {
        int i = Find(key);
        if (i < 0)
            return false;
        CArray<T>::RemoveAt(i);
        return true;
    }

private:
    // Hide the unordered inserts of the base.
    using CArray<T>::InsertAt;

    bool Before(const Key& a, const Key& b) const { return m_bAscending ? a < b : b < a; }
};
