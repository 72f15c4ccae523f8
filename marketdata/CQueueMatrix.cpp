/*
 * Serialises the order-queue matrix to and from a CBuffer. The matrix writes three numbers, two
 * sides, two money-flow images and two raw statistics blocks; each side is a 16-bit count followed
 * by its entries, and each entry writes its own fields and lists. Nothing in the block marks a
 * field or gives its length, so every Read must consume exactly what the matching Write produced,
 * in the same order. A change to one needs the same change to the other.
 */
#include "marketdata/CQueueMatrix.h"

#include <algorithm>
#include <type_traits>

#include "foundation/CBuffer.h"

namespace {

// Counts of a block are u16 on both sides; a longer list is cut at the
// largest count the block can announce.
uint16_t BlockCount(size_t n) { return static_cast<uint16_t>(std::min<size_t>(n, 0xFFFF)); }

void WriteSide(CBuffer* buf, const CHisOrderQueueSide& side)
{
    // The loop runs to the cut count and not to GetCount(), so the entries written match the
    // number announced.
    const uint16_t count = BlockCount(static_cast<size_t>(side.GetCount()));
    buf->WriteWord(count);
    for (int i = 0; i < count; ++i)
        side[i].Write(buf);
}

// The caller lends one scratch entry for both sides. That works because CHisOrderQueue::Read
// resets or overwrites every field, so nothing of the previous entry carries over.
void ReadSide(CBuffer* buf, CHisOrderQueueSide& side, CHisOrderQueue& entry)
{
    const uint16_t count = buf->ReadWord();
    for (uint16_t i = 0; i < count; ++i) {
        entry.Read(buf);
        side.Add(entry);
    }
}

void WriteRaw(CBuffer* buf, const std::array<uint8_t, CQueueMatrix::kStatisticsSize>& block)
{
    buf->Write(block.data(), static_cast<int>(block.size()));
}

void ReadRaw(CBuffer* buf, std::array<uint8_t, CQueueMatrix::kStatisticsSize>& block)
{
    buf->Read(block.data(), static_cast<uint32_t>(block.size()));
}

void WriteFlow(CBuffer* buf, const CMoneyFlow& f)
{
    uint8_t image[kMoneyFlowImageSize];
    WriteMoneyFlow(f, image);
    buf->Write(image, sizeof image);
}

void ReadFlow(CBuffer* buf, CMoneyFlow& f)
{
    // The image is read in full before f is touched, so an underflow thrown by the buffer leaves f
    // as it was.
    uint8_t image[kMoneyFlowImageSize];
    buf->Read(image, sizeof image);
    ReadMoneyFlow(f, image);
}

}  // namespace

void CHisOrderQueue::Write(CBuffer* buf) const
{
    buf->WriteByte(m_cKind);
    buf->WriteDWord(m_nKey);
    buf->WriteDWord(m_nValue2);
    buf->WriteByte(m_cFlag);
    buf->WriteDWord(m_nValue3);
    const uint16_t volumes = BlockCount(m_OrderVolumes.size());
    buf->WriteWord(volumes);
    for (uint16_t i = 0; i < volumes; ++i)
        buf->WriteDWord(m_OrderVolumes[i]);
    // Entries of another kind end here, and Read returns at the same point; the kind byte written
    // first is what tells the reader whether more follows.
    if (m_cKind != 1)
        return;
    // The fourth value is a public field and may exceed the array, so it is capped at 10 before it
    // serves as loop bound. The capped number is also the one written, which keeps the count in
    // step with the values.
    const uint32_t extra = std::min(m_Extended[3], kMaxExtra);
    for (int i = 0; i < 3; ++i)
        buf->WriteDWord(m_Extended[i]);
    buf->WriteDWord(extra);
    for (uint32_t i = 0; i < extra; ++i)
        buf->WriteDWord(m_Extra[i]);
    const uint16_t states = BlockCount(static_cast<size_t>(m_States.GetSize()));
    buf->WriteWord(states);
    for (uint16_t i = 0; i < states; ++i) {
        buf->WriteDWord(m_States[i].value);
        buf->WriteByte(m_States[i].state);
    }
}

void CHisOrderQueue::Read(CBuffer* buf)
{
    m_OrderVolumes.clear();
    m_States.RemoveAll();
    m_cKind = buf->ReadByte();
    m_nKey = buf->ReadDWord();
    m_nValue2 = buf->ReadDWord();
    m_cFlag = buf->ReadByte();
    m_nValue3 = buf->ReadDWord();
    const uint16_t volumes = buf->ReadWord();
    // Never reserve more than the buffer can still hold.
    m_OrderVolumes.reserve(std::min<uint32_t>(volumes, buf->GetDataSize() / 4));
    for (uint16_t i = 0; i < volumes; ++i)
        m_OrderVolumes.push_back(buf->ReadDWord());
    // These are zeroed before the early return, so a reused entry that turns from kind 1 to
    // another kind keeps no old extended values.
    m_Extended.fill(0);
    m_Extra.fill(0);
    if (m_cKind != 1)
        return;
    for (uint32_t& v : m_Extended)
        v = buf->ReadDWord();
    const uint32_t extra = m_Extended[3];
    // Runs to the announced count, not the capped one. With 12 announced, all 12 words are
    // consumed, the first 10 are kept and the stored count becomes 10.
    for (uint32_t i = 0; i < extra; ++i) {
        const uint32_t v = buf->ReadDWord();
        if (i < kMaxExtra)
            m_Extra[i] = v;
    }
    m_Extended[3] = std::min(extra, kMaxExtra);
    const uint16_t states = buf->ReadWord();
    for (uint16_t i = 0; i < states; ++i) {
        COrderStatus s;
        s.value = buf->ReadDWord();
        s.state = buf->ReadByte();
        m_States.Add(s);
    }
}

void CQueueMatrix::Clear()
{
    m_nValue1 = m_nValue2 = m_nValue3 = 0;
    m_Side1.Clear();
    m_Side2.Clear();
    m_MoneyFlow1 = CMoneyFlow();
    m_MoneyFlow2 = CMoneyFlow();
    m_Statistics1.fill(0);
    m_Statistics2.fill(0);
}

bool IsEmptyMoneyFlow(const CMoneyFlow& f)
{
    auto zero = [](const auto& list) {
        for (const auto& x : list) {
            // Packed numbers are compared by raw word, not by value: 0x20000000 has mantissa 0 and
            // exponent 1, so it is worth 0, yet its image is not all zero bytes.
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, CPackedInt>) {
                if (x.GetRawData() != 0)
                    return false;
            } else if (x != 0) {
                return false;
            }
        }
        return true;
    };
    return zero(f.countA) && zero(f.countB) && zero(f.volumeA) && zero(f.volumeB) && zero(f.amountA) && zero(f.amountB);
}

bool CQueueMatrix::IsEmpty() const
{
    auto zero = [](const std::array<uint8_t, kStatisticsSize>& block) {
        return std::all_of(block.begin(), block.end(), [](uint8_t x) { return x == 0; });
    };
    return m_nValue1 == 0 && m_nValue2 == 0 && m_nValue3 == 0 && m_Side1.GetCount() == 0 && m_Side2.GetCount() == 0 &&
        IsEmptyMoneyFlow(m_MoneyFlow1) && IsEmptyMoneyFlow(m_MoneyFlow2) && zero(m_Statistics1) && zero(m_Statistics2);
}

// The third value sits between the two sides, not beside the first two; Read depends on this
// order.
void CQueueMatrix::Write(CBuffer* buf) const
{
    buf->WriteDWord(m_nValue1);
    buf->WriteDWord(m_nValue2);
    WriteSide(buf, m_Side1);
    buf->WriteDWord(m_nValue3);
    WriteSide(buf, m_Side2);
    WriteFlow(buf, m_MoneyFlow1);
    WriteFlow(buf, m_MoneyFlow2);
    WriteRaw(buf, m_Statistics1);
    WriteRaw(buf, m_Statistics2);
}

void CQueueMatrix::Read(CBuffer* buf)
{
    // Only the sides need emptying first, because ReadSide adds to what is there; the other
    // members are simply overwritten.
    m_Side1.Clear();
    m_Side2.Clear();
    CHisOrderQueue entry;
    m_nValue1 = buf->ReadDWord();
    m_nValue2 = buf->ReadDWord();
    ReadSide(buf, m_Side1, entry);
    m_nValue3 = buf->ReadDWord();
    ReadSide(buf, m_Side2, entry);
    ReadFlow(buf, m_MoneyFlow1);
    ReadFlow(buf, m_MoneyFlow2);
    ReadRaw(buf, m_Statistics1);
    ReadRaw(buf, m_Statistics2);
}
