#pragma once
// Contiguous record vector kept ordered by a comparator class.
//
// Unlike CSortArrayEx, equal keys may coexist: Add inserts after every record
// whose key is not greater, so records with one key stay in insertion order.
// A comparator class provides
//     static Key KeyOf(const T&);            the record's key
//     static bool Less(const Key&, const Key&);  a strict weak ordering
// CCompTime orders by the record's first u32 (ascending, or descending with
// Asc = 0); CCompJBMData orders by the record's goodsId member.
//
// No locking: the owner guards it. Pointers into the vector stay valid only
// until the next call that adds or removes records.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>
#include <vector>

// Orders records by their first member, which must be a u32 (a key such as
// yyyymmdd or yymmddHHMM).
template <typename T, int Asc = 1> struct CCompTime {
    static_assert(std::is_standard_layout_v<T> && std::is_trivially_copyable_v<T>,
        "CCompTime reads the first member of a plain record");
    static_assert(sizeof(T) >= sizeof(uint32_t), "the record must begin with a u32");
    using Key = uint32_t;
    static Key KeyOf(const T& rec)
    {
        // The first member of a standard-layout record sits at offset 0.
        uint32_t key;
        std::memcpy(&key, &rec, sizeof key);
        return key;
    }
    static bool Less(Key a, Key b) { return Asc ? a < b : b < a; }
};

// Orders records by their goodsId member, ascending.
struct CCompJBMData {
    using Key = uint32_t;
    template <typename T> static Key KeyOf(const T& rec) { return rec.goodsId; }
    static bool Less(Key a, Key b) { return a < b; }
};

template <typename T, typename Comp = CCompTime<T>> class CSortVector {
public:
    using Key = typename Comp::Key;

    int GetCount() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }

    // First record or null when empty; valid until the vector changes.
    T* GetData() { return m_items.empty() ? nullptr : m_items.data(); }
    const T* GetData() const { return m_items.empty() ? nullptr : m_items.data(); }

    // Unchecked access; index must be in 0 .. GetCount() - 1.
    T& operator[](int index) { return m_items[static_cast<std::size_t>(index)]; }
    const T& operator[](int index) const { return m_items[static_cast<std::size_t>(index)]; }

    // Inserts rec after all records with a key not greater; returns its index.
    int Add(const T& rec)
    {
        auto it = std::upper_bound(m_items.begin(), m_items.end(), Comp::KeyOf(rec),
            [](const Key& k, const T& r) { return Comp::Less(k, Comp::KeyOf(r)); });
        it = m_items.insert(it, rec);
        return static_cast<int>(it - m_items.begin());
    }

    // Overwrites the first record with rec's key, or inserts rec where its key
    // belongs. Returns the index.
    int AddOrReplace(const T& rec)
    {
        Key key = Comp::KeyOf(rec);
        int i = IndexOf(key);
        if (i < GetCount() && !Comp::Less(key, Comp::KeyOf(m_items[static_cast<std::size_t>(i)]))) {
            m_items[static_cast<std::size_t>(i)] = rec;
            return i;
        }
        m_items.insert(m_items.begin() + i, rec);
        return i;
    }

    // Index of the first record whose key is not less than key; GetCount()
    // when there is none.
    int IndexOf(const Key& key) const
    {
        auto it = std::lower_bound(m_items.begin(), m_items.end(), key,
            [](const T& r, const Key& k) { return Comp::Less(Comp::KeyOf(r), k); });
        return static_cast<int>(it - m_items.begin());
    }

    // Index of the first record with exactly key, or -1.
    int Find(const Key& key) const
    {
        int i = IndexOf(key);
        if (i < GetCount() && !Comp::Less(key, Comp::KeyOf(m_items[static_cast<std::size_t>(i)])))
            return i;
        return -1;
    }

    // Removes the record at index; an index outside 0 .. GetCount() - 1 is ignored.
    void Remove(int index)
    {
        if (index < 0 || index >= GetCount())
            return;
        m_items.erase(m_items.begin() + index);
    }

    // Removes the first count records (clipped to what exists).
    void RemoveFront(int count)
    {
        if (count <= 0)
            return;
        m_items.erase(m_items.begin(), m_items.begin() + std::min(count, GetCount()));
    }

    void Clear() { m_items.clear(); }
    // Moves every record out, in order, without copying them; the vector is
    // left empty (and holds no storage).
    std::vector<T> TakeAll() { return std::exchange(m_items, std::vector<T>()); }
    void Reserve(int n)
    {
        if (n > 0)
            m_items.reserve(static_cast<std::size_t>(n));
    }

    typename std::vector<T>::const_iterator begin() const { return m_items.begin(); }
    typename std::vector<T>::const_iterator end() const { return m_items.end(); }

private:
    std::vector<T> m_items;
};
