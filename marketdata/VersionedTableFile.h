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
