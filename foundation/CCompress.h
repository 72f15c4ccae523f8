#pragma once
// LZHUF packing and unpacking of memory blocks.
//
// The quote server packs the code table and the downloaded data files with
// the 1988 LZHUF program (LZSS over a 4096-byte window, adaptive Huffman
// codes for literals and lengths, a fixed prefix code for match positions),
// and our own servers pack with this class, so the packed bytes must match
// that program bit for bit.
//
// Block: i32 little-endian unpacked length (1 .. 268435456), then the code
// bits, most significant bit first, the last byte filled up with 0 bits.
//
// Usage: set input and inputLength, call Compress or UnCompress, read output
// and outputLength. The object is about 36 KB of tables; one thread at a
// time. It keeps its output block between calls and reuses it when large
// enough.

#include <array>
#include <cstdint>
#include <memory>

class CCompress {
public:
    CCompress();
    virtual ~CCompress();
    CCompress(const CCompress&) = delete;
    CCompress& operator=(const CCompress&) = delete;

    // Packs inputLength bytes at input into output / outputLength. Returns 1,
    // or 0 (output untouched) when input is null or inputLength <= 0.
    int Compress();

    // Unpacks the block at input / inputLength. Returns 1 with exactly the
    // stated length in output / outputLength. Returns 0 and leaves output and
    // outputLength as they were when input is null, shorter than the 4-byte
    // length, or states a length outside 1 .. 268435456 or one that the code
    // bits present could never produce. Returns 0 with outputLength 0 when
    // the code bits run out before the stated length is produced (a damaged
    // or cut block); the bytes in output are then meaningless.
    int UnCompress();

    // Set by the caller; not owned. Read only during the call.
    const uint8_t* input = nullptr;
    int32_t inputLength = 0;
    // The result: owned by this object, valid until the next call or the
    // destructor. Callers read it and must not free or replace it.
    uint8_t* output = nullptr;
    int32_t outputLength = 0;

    static constexpr int32_t kMaxLength = 268435456;

private:
    static constexpr int N = 4096;
    static constexpr int F = 60;
    static constexpr int THRESHOLD = 2;
    static constexpr int NIL = N;
    static constexpr int N_CHAR = 256 - THRESHOLD + F;
    static constexpr int T = N_CHAR * 2 - 1;
    static constexpr int R = T - 1;
    static constexpr unsigned MAX_FREQ = 0x8000;

    // Huffman tree, shared by both directions.
    void StartHuff();
    void Reconst();
    void Update(int c);
    // The update of symbol c when the walk from the root passed the nodes
    // path[0 .. depth - 1], the root not included.
    void UpdateAlong(const uint16_t* path, int depth, int c);
    // Counts the symbol in node c and every node above it.
    void Climb(int c);
    // Node c, whose count has just become k, trades places with the last
    // node counted below k; returns where c's subtree now stands.
    int Overtake(int c, unsigned k);
    // Keeps m_Grandsons[node] in step with the sons of node's sons.
    void RefreshGrandsons(int node);
    // The node before the first one from `from` on whose count is k or more.
    int LastBelow(int from, unsigned k) const;

    // Match search trees of the packer.
    void InitTree();
    void InsertNode(int r);
    void DeleteNode(int p);

    // Packer output.
    void PrepareOutput(int32_t capacity);
    void GrowOutput();
    void PutByte(uint8_t b);
    void PutCode(int l, uint16_t c);
    void EncodeChar(unsigned c);
    void EncodePosition(unsigned c);
    void EncodeEnd();

    std::unique_ptr<uint8_t[]> m_OutputBlock;
    int32_t m_OutputCapacity = 0;
    int32_t m_ReadPos = 0;
    int32_t m_WritePos = 0;

    std::array<uint8_t, N + F - 1> m_TextBuf{};
    std::array<int16_t, N + 1> m_Lson{};
    std::array<int16_t, N + 257> m_Rson{};
    std::array<int16_t, N + 1> m_Dad{};
    int16_t m_MatchPosition = 0;
    int16_t m_MatchLength = 0;

    // Counts of the nodes, then 0xFFFF past the last, then room for the
    // 32-count reads of the run search.
    std::array<uint16_t, T + 32> m_Freq{};
    static constexpr int kSpareParent = T + N_CHAR;
    std::array<uint16_t, T + N_CHAR + 1> m_Prnt{};
    std::array<uint16_t, T> m_Son{};
    // For a node whose sons are nodes: the sons of each of them, so that the
    // unpacker walks two levels per table look-up.
    std::array<std::array<uint16_t, 2>, T> m_Grandsons{};

    uint16_t m_PutBuf = 0;
    uint8_t m_PutLen = 0;
};
