/*
 * Reads and writes the framed table files through one memory buffer and keeps a table's version
 * under its lock. Loading fills the buffer from disk and parses it afterwards; saving appends the
 * header and records before the buffer goes to disk. A single record-sized image is reused in both
 * directions, so a record must be consumed before the next one is handled.
 */
#include "marketdata/VersionedTableFile.h"

CVersionedTableFile::CVersionedTableFile(uint32_t recordSize) : m_Image(recordSize)
{
    m_Buffer.readMode = 1;
    m_Buffer.Reserve(4096, true);
}

void CVersionedTableFile::Load(const std::string& path) { m_Buffer.LoadFromFile(AnsiString(path)); }

// A 10-byte file stores date and time (2 + 4 + 4 bytes) and then stops, since no count is left.
void CVersionedTableFile::ReadTable(
    uint32_t& date, uint32_t& time, const std::function<void(const uint8_t* record)>& onRecord)
{
    const uint32_t recordSize = static_cast<uint32_t>(m_Image.size());
    // The count is only a promise: each field and record is checked against
    // what remains, and a short file keeps what was read before its end.
    const auto has = [this](uint32_t n) { return m_Buffer.GetDataSize() >= n; };
    if (!has(2))
        return;
    m_Buffer.ReadWord();
    if (!has(4))
        return;
    date = m_Buffer.ReadDWord();
    if (!has(4))
        return;
    time = m_Buffer.ReadDWord();
    if (!has(4))
        return;
    const uint32_t count = m_Buffer.ReadDWord();
    // Reading shrinks what remains: a count of 1000 followed by two and a half records gives two
    // calls, and the half record is ignored.
    for (uint32_t i = 0; i < count && has(recordSize); ++i) {
        m_Buffer.Read(m_Image.data(), recordSize);
        onRecord(m_Image.data());
    }
}

void CVersionedTableFile::WriteHeader(uint32_t date, uint32_t time, uint32_t count)
{
    m_Buffer.WriteWord(1);
    m_Buffer.WriteDWord(date);
    m_Buffer.WriteDWord(time);
    m_Buffer.WriteDWord(count);
}

void CVersionedTableFile::AppendImage() { m_Buffer.Write(m_Image.data(), static_cast<int>(m_Image.size())); }

bool CVersionedTableFile::Save(const std::string& path) const { return m_Buffer.SaveToFile(AnsiString(path)); }

uint32_t CVersionedTable::GetDate() const
{
    std::lock_guard<std::mutex> lock(m_Guard);
    return m_nDate;
}

uint32_t CVersionedTable::GetTime() const
{
    std::lock_guard<std::mutex> lock(m_Guard);
    return m_nTime;
}

void CVersionedTable::SetVersion(uint32_t date, uint32_t time)
{
    std::lock_guard<std::mutex> lock(m_Guard);
    m_nDate = date;
    m_nTime = time;
}

// addLocked runs with m_Guard held, so it must not call GetDate, GetTime or SetVersion: they would
// lock the same non-recursive mutex again.
void CVersionedTable::LoadTable(const std::string& path, const std::function<void(const uint8_t* record)>& addLocked)
{
    CVersionedTableFile file(m_RecordSize);
    file.Load(path);
    std::lock_guard<std::mutex> lock(m_Guard);
    file.ReadTable(m_nDate, m_nTime, addLocked);
}
