#pragma once
// The frame shared by the downloaded table files under L2Data (fhspL2.dat,
// jbmL2.dat): u16 version (1), u32 table date, u32 table time, u32 count,
// then count records of one fixed size, all little-endian. The table date
// and time are the version of the last download.
//
// A CVersionedTableFile is the whole file in memory and has no lock of its
// own: the owning table holds its lock around ReadTable and WriteTable only,
// so that the disk is touched outside that lock. One thread at a time.

#include <cstdint>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/CBuffer.h"

class CVersionedTableFile {
public:
    explicit CVersionedTableFile(uint32_t recordSize);

    // Appends the whole file at path. A missing or empty file adds nothing,
    // which ReadTable then treats as a file that ends at once.
    void Load(const std::string& path);

    // Stores the header's date and time into date and time as they are read,
    // then passes each record of the loaded file to onRecord in file order;
    // the pointer is valid only during that call. The count in the header is
    // only a promise: a file that ends early stops the reading at its end
    // without a notice, and whatever was stored or passed on before stays.
    void ReadTable(uint32_t& date, uint32_t& time, const std::function<void(const uint8_t* record)>& onRecord);

    // Appends the header (version 1, date, time and the number of records),
    // then the image of each record, made by writeImage(record, image) into
    // recordSize bytes.
    template <class Records, class WriteImage>
    void WriteTable(uint32_t date, uint32_t time, const Records& records, WriteImage writeImage)
    {
        WriteHeader(date, time, static_cast<uint32_t>(std::distance(records.begin(), records.end())));
        for (const auto& record : records) {
            writeImage(record, m_Image.data());
            AppendImage();
        }
    }

    // Replaces the file at path with what WriteTable appended, through a
    // temporary file. Returns false when it could not be written; the old
    // file is then left as it was.
    bool Save(const std::string& path) const;

private:
    void WriteHeader(uint32_t date, uint32_t time, uint32_t count);
    void AppendImage();

    CBuffer m_Buffer;
    std::vector<uint8_t> m_Image;  // one record, recordSize bytes
};

// What the program's downloaded tables (CFHSPAll, CJBMAll) have in common:
// their lock, the version of the last download, and the loading and saving
// of their file. Every operation takes m_Guard for its whole duration, and
// only that lock; the disk is touched outside it. Any thread.
class CVersionedTable {
public:
    uint32_t GetDate() const;
    uint32_t GetTime() const;
    void SetVersion(uint32_t date, uint32_t time);

protected:
    explicit CVersionedTable(uint32_t recordSize) : m_RecordSize(recordSize) { }
    ~CVersionedTable() = default;
    CVersionedTable(const CVersionedTable&) = delete;
    CVersionedTable& operator=(const CVersionedTable&) = delete;

    // Reads the file at path (CVersionedTableFile::Load), then, under m_Guard,
    // takes its date and time and passes each record image to addLocked in
    // file order. A missing, empty or short file keeps whatever was read
    // before its end; nothing is reported.
    void LoadTable(const std::string& path, const std::function<void(const uint8_t* record)>& addLocked);
    // Writes records (read under m_Guard) with the version to the file at
    // path. Returns false when the file could not be written; the old file is
    // then left as it was.
    template <class Records, class WriteImage>
    bool SaveTable(const std::string& path, const Records& records, WriteImage writeImage) const
    {
        CVersionedTableFile file(m_RecordSize);
        {
            std::lock_guard<std::mutex> lock(m_Guard);
            file.WriteTable(m_nDate, m_nTime, records, writeImage);
        }
        return file.Save(path);
    }

    mutable std::mutex m_Guard;

private:
    const uint32_t m_RecordSize;
    uint32_t m_nDate = 0;  // guarded by m_Guard
    uint32_t m_nTime = 0;  // guarded by m_Guard
};
