#include "foundation/CCompress.h"

#include <algorithm>
#include <cstring>

namespace {

// The position prefix code: the upper 6 bits of a match position are coded
// with 1 code of 3 bits, 3 of 4, 8 of 5, 12 of 6, 24 of 7 and 16 of 8 bits,
// assigned canonically. Codes are held left-aligned in a byte.
struct PositionTables {
    uint8_t p_len[64];
    uint8_t p_code[64];
    uint8_t d_code[256];
    uint8_t d_len[256];
};

constexpr PositionTables MakePositionTables()
{
    PositionTables t{};
    const int counts[] = {1, 3, 8, 12, 24, 16};
    int value = 0;
    unsigned code = 0;
    for (int li = 0; li < 6; ++li) {
        const int len = li + 3;
        for (int k = 0; k < counts[li]; ++k, ++value) {
            t.p_len[value] = static_cast<uint8_t>(len);
            t.p_code[value] = static_cast<uint8_t>(code << (8 - len));
            const unsigned first = code << (8 - len);
            for (unsigned i = first; i < first + (1u << (8 - len)); ++i) {
                t.d_code[i] = static_cast<uint8_t>(value);
                t.d_len[i] = static_cast<uint8_t>(len);
            }
            ++code;
        }
        code <<= 1;
    }
    return t;
}

constexpr PositionTables kTables = MakePositionTables();
static_assert(kTables.p_code[1] == 0x20 && kTables.p_code[4] == 0x50 && kTables.p_code[63] == 0xFF);

// Literal and match bytes never exceed this many per code bit: a literal
// takes at least 1 bit, a match of at most 60 bytes at least 10 (a 1-bit
// length code, a 3-bit position prefix and 6 plain bits).
constexpr int64_t kMaxBytesPerBit = 6;

int32_t ReadLe32(const uint8_t* p)
{
    return static_cast<int32_t>(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

}  // namespace

CCompress::CCompress() = default;
CCompress::~CCompress() = default;

// ---------------------------------------------------------------- Huffman tree

void CCompress::StartHuff()
{
    for (int i = 0; i < N_CHAR; ++i) {
        m_Freq[i] = 1;
        m_Son[i] = static_cast<uint16_t>(i + T);
        m_Prnt[i + T] = static_cast<uint16_t>(i);
    }
    int i = 0;
    int j = N_CHAR;
    while (j <= R) {
        m_Freq[j] = static_cast<uint16_t>(m_Freq[i] + m_Freq[i + 1]);
        m_Son[j] = static_cast<uint16_t>(i);
        m_Prnt[i] = m_Prnt[i + 1] = static_cast<uint16_t>(j);
        i += 2;
        ++j;
    }
    m_Freq[T] = 0xFFFF;
    m_Prnt[R] = 0;
}

void CCompress::Reconst()
{
    int j = 0;
    for (int i = 0; i < T; ++i) {
        if (m_Son[i] >= T) {
            m_Freq[j] = static_cast<uint16_t>((m_Freq[i] + 1) / 2);
            m_Son[j] = m_Son[i];
            ++j;
        }
    }
    for (int i = 0, jj = N_CHAR; jj < T; i += 2, ++jj) {
        const unsigned f = unsigned(m_Freq[i]) + m_Freq[i + 1];
        m_Freq[jj] = static_cast<uint16_t>(f);
        int k = jj - 1;
        while (f < m_Freq[k])
            --k;
        ++k;
        const size_t moved = size_t(jj - k) * sizeof(uint16_t);
        std::memmove(&m_Freq[k + 1], &m_Freq[k], moved);
        m_Freq[k] = static_cast<uint16_t>(f);
        std::memmove(&m_Son[k + 1], &m_Son[k], moved);
        m_Son[k] = static_cast<uint16_t>(i);
    }
    for (int i = 0; i < T; ++i) {
        const int k = m_Son[i];
        if (k >= T) {
            m_Prnt[k] = static_cast<uint16_t>(i);
        } else {
            m_Prnt[k] = m_Prnt[k + 1] = static_cast<uint16_t>(i);
        }
    }
}

void CCompress::Update(int c)
{
    if (m_Freq[R] == MAX_FREQ)
        Reconst();
    c = m_Prnt[c + T];
    do {
        const unsigned k = ++m_Freq[c];
        int l = c + 1;
        if (k > m_Freq[l]) {
            while (k > m_Freq[++l]) {
            }
            --l;
            m_Freq[c] = m_Freq[l];
            m_Freq[l] = static_cast<uint16_t>(k);

            const int i = m_Son[c];
            m_Prnt[i] = static_cast<uint16_t>(l);
            if (i < T)
                m_Prnt[i + 1] = static_cast<uint16_t>(l);

            const int j = m_Son[l];
            m_Son[l] = static_cast<uint16_t>(i);
            m_Prnt[j] = static_cast<uint16_t>(c);
            if (j < T)
                m_Prnt[j + 1] = static_cast<uint16_t>(c);
            m_Son[c] = static_cast<uint16_t>(j);
            c = l;
        }
    } while ((c = m_Prnt[c]) != 0);
}

// ----------------------------------------------------------- match search

void CCompress::InitTree()
{
    for (int i = N + 1; i <= N + 256; ++i)
        m_Rson[i] = NIL;
    for (int i = 0; i < N; ++i)
        m_Dad[i] = NIL;
}

void CCompress::InsertNode(int r)
{
    int cmp = 1;
    const uint8_t* key = &m_TextBuf[r];
    int p = N + 1 + key[0];
    m_Rson[r] = m_Lson[r] = NIL;
    m_MatchLength = 0;
    for (;;) {
        if (cmp >= 0) {
            if (m_Rson[p] != NIL) {
                p = m_Rson[p];
            } else {
                m_Rson[p] = static_cast<int16_t>(r);
                m_Dad[r] = static_cast<int16_t>(p);
                return;
            }
        } else {
            if (m_Lson[p] != NIL) {
                p = m_Lson[p];
            } else {
                m_Lson[p] = static_cast<int16_t>(r);
                m_Dad[r] = static_cast<int16_t>(p);
                return;
            }
        }
        int i = 1;
        for (; i < F; ++i) {
            if ((cmp = key[i] - m_TextBuf[p + i]) != 0)
                break;
        }
        if (i > THRESHOLD) {
            const int distance = ((r - p) & (N - 1)) - 1;
            if (i > m_MatchLength) {
                m_MatchPosition = static_cast<int16_t>(distance);
                if ((m_MatchLength = static_cast<int16_t>(i)) >= F)
                    break;
            }
            if (i == m_MatchLength && distance < m_MatchPosition)
                m_MatchPosition = static_cast<int16_t>(distance);
        }
    }
    // A full-length match: r takes p's place in the tree.
    m_Dad[r] = m_Dad[p];
    m_Lson[r] = m_Lson[p];
    m_Rson[r] = m_Rson[p];
    m_Dad[m_Lson[p]] = static_cast<int16_t>(r);
    m_Dad[m_Rson[p]] = static_cast<int16_t>(r);
    if (m_Rson[m_Dad[p]] == p)
        m_Rson[m_Dad[p]] = static_cast<int16_t>(r);
    else
        m_Lson[m_Dad[p]] = static_cast<int16_t>(r);
    m_Dad[p] = NIL;
}

void CCompress::DeleteNode(int p)
{
    if (m_Dad[p] == NIL)
        return;
    int q;
    if (m_Rson[p] == NIL) {
        q = m_Lson[p];
    } else if (m_Lson[p] == NIL) {
        q = m_Rson[p];
    } else {
        q = m_Lson[p];
        if (m_Rson[q] != NIL) {
            do {
                q = m_Rson[q];
            } while (m_Rson[q] != NIL);
            m_Rson[m_Dad[q]] = m_Lson[q];
            m_Dad[m_Lson[q]] = m_Dad[q];
            m_Lson[q] = m_Lson[p];
            m_Dad[m_Lson[p]] = static_cast<int16_t>(q);
        }
        m_Rson[q] = m_Rson[p];
        m_Dad[m_Rson[p]] = static_cast<int16_t>(q);
    }
    m_Dad[q] = m_Dad[p];
    if (m_Rson[m_Dad[p]] == p)
        m_Rson[m_Dad[p]] = static_cast<int16_t>(q);
    else
        m_Lson[m_Dad[p]] = static_cast<int16_t>(q);
    m_Dad[p] = NIL;
}

// --------------------------------------------------------------- packing

void CCompress::PrepareOutput(int32_t capacity)
{
    if (!m_OutputBlock || m_OutputCapacity < capacity) {
        m_OutputBlock.reset();
        m_OutputBlock.reset(new uint8_t[size_t(capacity)]);
        m_OutputCapacity = capacity;
    }
    output = m_OutputBlock.get();
}

void CCompress::GrowOutput()
{
    // Grow in 1024-byte steps past the write position, but at least by half
    // the block, so that badly compressible input does not copy the block
    // once per kilobyte.
    int64_t size = m_OutputCapacity;
    const int64_t wanted = std::max<int64_t>(m_WritePos + 1, size + size / 2);
    while (size < wanted)
        size += 1024;
    std::unique_ptr<uint8_t[]> block(new uint8_t[size_t(size)]());
    std::memcpy(block.get(), m_OutputBlock.get(), size_t(m_WritePos));
    m_OutputBlock = std::move(block);
    m_OutputCapacity = static_cast<int32_t>(size);
    output = m_OutputBlock.get();
}

void CCompress::PutByte(uint8_t b)
{
    if (m_WritePos >= m_OutputCapacity)
        GrowOutput();
    m_OutputBlock[size_t(m_WritePos++)] = b;
}

void CCompress::PutCode(int l, uint16_t c)
{
    m_PutBuf = static_cast<uint16_t>(m_PutBuf | (c >> m_PutLen));
    m_PutLen = static_cast<uint8_t>(m_PutLen + l);
    if (m_PutLen >= 8) {
        PutByte(static_cast<uint8_t>(m_PutBuf >> 8));
        m_PutLen = static_cast<uint8_t>(m_PutLen - 8);
        if (m_PutLen >= 8) {
            PutByte(static_cast<uint8_t>(m_PutBuf));
            m_PutLen = static_cast<uint8_t>(m_PutLen - 8);
            m_PutBuf = static_cast<uint16_t>(c << (l - m_PutLen));
        } else {
            m_PutBuf = static_cast<uint16_t>(m_PutBuf << 8);
        }
    }
}

void CCompress::EncodeChar(unsigned c)
{
    unsigned code = 0;
    int len = 0;
    int k = m_Prnt[c + T];
    // Walk from the leaf to the root; an odd node is the right-hand child.
    do {
        code >>= 1;
        if (k & 1)
            code += 0x8000;
        ++len;
    } while ((k = m_Prnt[k]) != R);
    PutCode(len, static_cast<uint16_t>(code));
    Update(static_cast<int>(c));
}

void CCompress::EncodePosition(unsigned c)
{
    const unsigned i = c >> 6;
    PutCode(kTables.p_len[i], static_cast<uint16_t>(unsigned(kTables.p_code[i]) << 8));
    PutCode(6, static_cast<uint16_t>((c & 0x3F) << 10));
}

void CCompress::EncodeEnd()
{
    if (m_PutLen > 0)
        PutByte(static_cast<uint8_t>(m_PutBuf >> 8));
}

int CCompress::Compress()
{
    if (!input || inputLength <= 0)
        return 0;
    PrepareOutput(inputLength > INT32_MAX - 2048 ? INT32_MAX : inputLength + 2048);
    const uint32_t length = static_cast<uint32_t>(inputLength);
    for (int b = 0; b < 4; ++b)
        m_OutputBlock[size_t(b)] = static_cast<uint8_t>(length >> (8 * b));
    m_WritePos = 4;
    m_ReadPos = 0;
    m_PutBuf = 0;
    m_PutLen = 0;
    m_MatchLength = 0;
    m_MatchPosition = 0;
    StartHuff();
    InitTree();

    // The ring starts as blanks, so leading blanks are already matches.
    m_TextBuf.fill(0);
    int s = 0;
    int r = N - F;
    std::fill(m_TextBuf.begin(), m_TextBuf.begin() + r, uint8_t(0x20));
    int len = 0;
    while (len < F && m_ReadPos < inputLength)
        m_TextBuf[size_t(r + len++)] = input[m_ReadPos++];
    for (int i = 1; i <= F; ++i)
        InsertNode(r - i);
    InsertNode(r);

    do {
        if (m_MatchLength > len)
            m_MatchLength = static_cast<int16_t>(len);
        if (m_MatchLength <= THRESHOLD) {
            m_MatchLength = 1;
            EncodeChar(m_TextBuf[size_t(r)]);
        } else {
            EncodeChar(unsigned(255 - THRESHOLD + m_MatchLength));
            EncodePosition(unsigned(m_MatchPosition));
        }
        const int lastMatchLength = m_MatchLength;
        int i = 0;
        for (; i < lastMatchLength && m_ReadPos < inputLength; ++i) {
            const uint8_t c = input[m_ReadPos++];
            DeleteNode(s);
            m_TextBuf[size_t(s)] = c;
            if (s < F - 1)
                m_TextBuf[size_t(s + N)] = c;
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            InsertNode(r);
        }
        while (i++ < lastMatchLength) {
            DeleteNode(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len)
                InsertNode(r);
        }
    } while (len > 0);

    EncodeEnd();
    outputLength = m_WritePos;
    return 1;
}

// ------------------------------------------------------------- unpacking

namespace {

// The code bits of a packed block, most significant first, kept in locals
// of the unpacking loop (stores of output bytes may alias any member, so
// members would be reloaded after every byte). Bits past the input read as
// zero; bitsLeft counts every bit taken and going negative marks a block
// that ended early.
struct CodeBits {
    const uint8_t* input;
    int32_t inputLength;
    int32_t readPos;
    uint64_t buf = 0;  // unread bits at the top
    int len = 0;       // bits held in buf
    int64_t bitsLeft;

    void Refill()
    {
        while (len <= 56) {
            const uint8_t byte = readPos < inputLength ? input[readPos++] : 0;
            buf |= uint64_t(byte) << (56 - len);
            len += 8;
        }
    }
    unsigned Bit()
    {
        if (len < 1)
            Refill();
        const unsigned bit = unsigned(buf >> 63);
        buf <<= 1;
        --len;
        --bitsLeft;
        return bit;
    }
    unsigned Byte()
    {
        if (len < 8)
            Refill();
        const unsigned byte = unsigned(buf >> 56);
        buf <<= 8;
        len -= 8;
        bitsLeft -= 8;
        return byte;
    }
};

}  // namespace

int CCompress::UnCompress()
{
    if (!input || inputLength < 4)
        return 0;
    const int32_t length = ReadLe32(input);
    if (length <= 0 || length > kMaxLength)
        return 0;
    const int64_t codeBits = int64_t(inputLength - 4) * 8;
    if (int64_t(length) > codeBits * kMaxBytesPerBit)
        return 0;

    PrepareOutput(length);
    outputLength = 0;
    CodeBits bits{input, inputLength, 4, 0, 0, codeBits};
    StartHuff();

    // A match copies from the bytes already written; the window the packer
    // started with (N - F spaces, then zeros) stands in before the first.
    uint8_t* out = m_OutputBlock.get();
    int32_t written = 0;
    while (written < length) {
        unsigned c = m_Son[R];
        while (c < unsigned(T)) {
            c += bits.Bit();
            c = m_Son[c];
        }
        c -= T;
        Update(static_cast<int>(c));
        if (c < 256) {
            if (bits.bitsLeft < 0)
                break;
            out[written++] = static_cast<uint8_t>(c);
        } else {
            unsigned i = bits.Byte();
            const unsigned high = unsigned(kTables.d_code[i]) << 6;
            int j = kTables.d_len[i] - 2;
            while (j-- > 0)
                i = (i << 1) + bits.Bit();
            const unsigned pos = high | (i & 0x3F);
            if (bits.bitsLeft < 0)
                break;
            const int32_t distance = int32_t(pos) + 1;
            const int32_t count = std::min(int32_t(c) - 255 + THRESHOLD, length - written);
            int32_t from = written - distance;
            if (from >= 0 && distance >= count) {
                std::memcpy(out + written, out + from, size_t(count));
                written += count;
                continue;
            }
            for (int32_t k = 0; k < count; ++k, ++from) {
                const int slot = (N - F + from) & (N - 1);
                out[written++] = from >= 0 ? out[from] : (slot < N - F ? uint8_t(0x20) : uint8_t(0));
            }
        }
    }
    if (written < length) {
        outputLength = 0;
        return 0;
    }
    outputLength = written;
    return 1;
}
