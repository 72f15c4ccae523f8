#include "foundation/CCompress.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include <emmintrin.h>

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

// Short matches are copied as one block of this many bytes when source and
// destination lie that far apart; the output block has that much room past
// the stated length.
constexpr int32_t kCopySlack = 16;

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
    for (int node = 0; node < T; ++node)
        RefreshGrandsons(node);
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
    for (int node = 0; node < T; ++node)
        RefreshGrandsons(node);
}

void CCompress::RefreshGrandsons(int node)
{
    // A leaf's entry is never read; filling it from node 0 spares a branch.
    const unsigned son = m_Son[size_t(node)];
    const unsigned at = son < unsigned(T) ? son : 0;
    m_Grandsons[size_t(node)] = {m_Son[at], m_Son[at + 1]};
}

int CCompress::LastBelow(int from, unsigned k) const
{
    // Runs of equal counts are often longer than eight, so 32 counts are
    // compared per step, as signed after moving the range by 0x8000. The
    // count past the last node is 0xFFFF, so the search stops there at the
    // latest and never reads beyond the padding.
    const __m128i flip = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i limit = _mm_xor_si128(_mm_set1_epi16(static_cast<short>(k)), flip);
    const auto below = [&](int at) {
        const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&m_Freq[size_t(at)]));
        return uint64_t(unsigned(_mm_movemask_epi8(_mm_cmplt_epi16(_mm_xor_si128(counts, flip), limit))));
    };
    for (int at = from;; at += 32) {
        const uint64_t all = below(at) | below(at + 8) << 16 | below(at + 16) << 32 | below(at + 24) << 48;
        if (~all != 0)
            return at + std::countr_one(all) / 2 - 1;
    }
}

void CCompress::Update(int c)
{
    if (m_Freq[R] == MAX_FREQ)
        Reconst();
    Climb(m_Prnt[c + T]);
}

void CCompress::Climb(int c)
{
    do {
        const unsigned k = ++m_Freq[c];
        if (k > m_Freq[c + 1])
            c = Overtake(c, k);
    } while ((c = m_Prnt[c]) != 0);
}

int CCompress::Overtake(int c, unsigned k)
{
    const int l = LastBelow(c + 1, k);
    m_Freq[c] = m_Freq[l];
    m_Freq[l] = static_cast<uint16_t>(k);

    // A leaf has no second son; its would-be entry goes to a spare slot,
    // which keeps leaves and inner nodes on one path without a branch.
    const int i = m_Son[c];
    m_Prnt[i] = static_cast<uint16_t>(l);
    m_Prnt[i < T ? i + 1 : kSpareParent] = static_cast<uint16_t>(l);

    const int j = m_Son[l];
    m_Son[l] = static_cast<uint16_t>(i);
    m_Prnt[j] = static_cast<uint16_t>(c);
    m_Prnt[j < T ? j + 1 : kSpareParent] = static_cast<uint16_t>(c);
    m_Son[c] = static_cast<uint16_t>(j);
    RefreshGrandsons(c);
    RefreshGrandsons(l);
    RefreshGrandsons(m_Prnt[c]);
    RefreshGrandsons(m_Prnt[l]);
    return l;
}

[[gnu::always_inline]] inline void CCompress::UpdateAlong(const uint16_t* path, int depth, int c)
{
    if (m_Freq[R] == MAX_FREQ) {
        Update(c);
        return;
    }
    // Until a node overtakes another, the nodes to count are the ones the
    // walk passed, and need not be looked up one parent after the other.
    for (int at = depth - 1; at >= 0; --at) {
        const int node = path[at];
        const unsigned k = ++m_Freq[node];
        if (k > m_Freq[node + 1]) {
            Climb(m_Prnt[Overtake(node, k)]);
            return;
        }
    }
    ++m_Freq[R];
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
// zero; taking one of them marks a block that ended early.
struct CodeBits {
    const uint8_t* input;
    int32_t inputLength;
    int32_t readPos;
    // Unread bits at the top; below them the first bits of bytes not yet
    // counted in readPos, or zeros once the input is used up.
    uint64_t buf = 0;
    int len = 0;          // bits held in buf
    int64_t padBits = 0;  // zero bits put in past the input

    // Tops buf up to at least 57 bits: eight bytes at once while eight
    // remain, byte by byte near the end.
    void Refill()
    {
        if (inputLength - readPos >= 8) {
            uint64_t next;
            std::memcpy(&next, input + readPos, 8);
            buf |= __builtin_bswap64(next) >> len;
            readPos += (63 - len) >> 3;
            len |= 56;
            return;
        }
        while (len <= 56) {
            if (readPos < inputLength)
                buf |= uint64_t(input[readPos++]) << (56 - len);
            else
                padBits += 8;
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
        return bit;
    }
    // The next n (1 .. 56) bits, not taken.
    uint64_t Peek(int n)
    {
        if (len < n)
            Refill();
        return buf >> (64 - n);
    }
    void Skip(int n)
    {
        buf <<= n;
        len -= n;
    }
    // Whether a bit past the input has been taken: the padding sits at the
    // bottom of buf, so fewer bits held than padded means some were taken.
    bool Overrun() const { return padBits > len; }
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

    PrepareOutput(length + kCopySlack);
    outputLength = 0;
    CodeBits bits{input, inputLength, 4};
    StartHuff();

    // A match copies from the bytes already written; the window the packer
    // started with (N - F spaces, then zeros) stands in before the first.
    uint8_t* out = m_OutputBlock.get();
    int32_t written = 0;
    // The walk takes two levels per step through the grandson table, so
    // that one load, not two, stands between steps, and notes the nodes it
    // passes for the update.
    std::array<uint16_t, T> path;
    while (written < length) {
        unsigned node = R;
        unsigned c;
        int depth = 0;
        for (;;) {
            const unsigned first = bits.Bit();
            path[size_t(depth++)] = static_cast<uint16_t>(m_Son[node] + first);
            c = m_Grandsons[node][first];
            if (c >= unsigned(T))
                break;
            const unsigned grandchild = c + bits.Bit();
            path[size_t(depth++)] = static_cast<uint16_t>(grandchild);
            c = m_Son[grandchild];
            if (c >= unsigned(T))
                break;
            node = grandchild;
        }
        c -= T;
        UpdateAlong(path.data(), depth, static_cast<int>(c));
        if (c < 256) {
            if (bits.Overrun())
                break;
            out[written++] = static_cast<uint8_t>(c);
        } else {
            // A position takes the 8-bit prefix byte, up to 6 more prefix
            // bits, and the 6 plain low bits last.
            const uint64_t window = bits.Peek(14);
            const unsigned prefix = unsigned(window >> 6);
            const int taken = kTables.d_len[prefix] + 6;
            const unsigned pos = (unsigned(kTables.d_code[prefix]) << 6) | (unsigned(window >> (14 - taken)) & 0x3Fu);
            bits.Skip(taken);
            if (bits.Overrun())
                break;
            const int32_t distance = int32_t(pos) + 1;
            const int32_t count = std::min(int32_t(c) - 255 + THRESHOLD, length - written);
            int32_t from = written - distance;
            if (from >= 0 && distance >= kCopySlack && count <= kCopySlack) {
                std::memcpy(out + written, out + from, kCopySlack);
                written += count;
                continue;
            }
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
