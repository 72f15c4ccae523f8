#include "foundation/CAESCoder.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && defined(__GNUC__)
#define AES_NATIVE 1
#include <immintrin.h>
#else
#define AES_NATIVE 0
#endif

namespace {

// Counter blocks encrypted per cipher call: enough to let the cipher run at
// full speed and to spread the call's own cost, small enough to stay on the
// stack and in the first-level cache.
constexpr size_t kBatchBlocks = 128;

// The two loops around the cipher call run at the width of the widest
// vector unit the processor has (chosen once, at load time). Not under
// ThreadSanitizer: its run time is not ready when the loader runs the
// choosers, and the program dies before main.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define AES_WIDEST_VECTORS __attribute__((target_clones("avx512f", "avx2", "default")))
#else
#define AES_WIDEST_VECTORS
#endif

uint64_t LoadLittle64(const uint8_t* p)
{
    if constexpr (std::endian::native == std::endian::little) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void StoreLittle64(uint8_t* p, uint64_t v)
{
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(p, &v, 8);
        return;
    }
    for (int i = 0; i < 8; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// count counter blocks from (low, high) on, when low does not wrap among
// them: the low half goes up by one, the high half stays. Little-endian
// hosts only (the halves are stored as they lie in memory).
AES_WIDEST_VECTORS void FillCounters(uint64_t* words, uint64_t low, uint64_t high, size_t count)
{
    for (size_t b = 0; b < count; ++b) {
        words[2 * b] = low + b;
        words[2 * b + 1] = high;
    }
}

AES_WIDEST_VECTORS void XorInto(uint8_t* data, const uint8_t* stream, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        data[i] ^= stream[i];
}

// The counter block after (low, high), the carry going into the high half.
void Step(uint64_t& low, uint64_t& high, uint64_t by)
{
    const uint64_t next = low + by;
    if (next < low)
        ++high;
    low = next;
}

#if AES_NATIVE

#define AES_INSTRUCTIONS __attribute__((target("aes")))

bool ProcessorHasAes()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("aes");
}

// The standard's SubWord (the S-box on each byte), by the instruction meant
// for the key expansion: its first result word is SubWord of its second
// input word.
AES_INSTRUCTIONS uint32_t SubWord(uint32_t x)
{
    const __m128i r = _mm_aeskeygenassist_si128(_mm_set_epi32(0, 0, static_cast<int>(x), 0), 0);
    return static_cast<uint32_t>(_mm_cvtsi128_si32(r));
}

// The standard's key expansion, each word held as it lies in memory (its
// first byte lowest, so RotWord is a right rotation by one byte).
AES_INSTRUCTIONS void ExpandKey(const uint8_t* key, int keyWords, int rounds, uint8_t (*roundKeys)[16])
{
    uint32_t w[4 * 15];
    std::memcpy(w, key, 4 * size_t(keyWords));
    uint32_t rcon = 1;
    for (int i = keyWords; i < 4 * (rounds + 1); ++i) {
        uint32_t t = w[i - 1];
        if (i % keyWords == 0) {
            t = SubWord(std::rotr(t, 8)) ^ rcon;
            rcon = ((rcon << 1) ^ ((rcon & 0x80) ? 0x1B : 0)) & 0xFF;
        } else if (keyWords > 6 && i % keyWords == 4) {
            t = SubWord(t);
        }
        w[i] = w[i - keyWords] ^ t;
    }
    std::memcpy(roundKeys, w, 16 * size_t(rounds + 1));
}

// Codes count bytes at data with the counter blocks from (low, high) on, one
// block per 16 bytes. Eight blocks go through the rounds side by side, so
// the cipher unit never waits for one block's previous round.
template <int Rounds>
AES_INSTRUCTIONS void CtrNative(const uint8_t (*roundKeys)[16], uint8_t* data, size_t count, uint64_t low, uint64_t high)
{
    __m128i k[Rounds + 1];
    for (int r = 0; r <= Rounds; ++r)
        k[r] = _mm_load_si128(reinterpret_cast<const __m128i*>(roundKeys[r]));
    auto next = [&] {
        const __m128i c = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
        Step(low, high, 1);
        return _mm_xor_si128(c, k[0]);
    };
    constexpr size_t kWide = 8;
    size_t at = 0;
    for (; count - at >= 16 * kWide; at += 16 * kWide) {
        __m128i b[kWide];
        for (size_t j = 0; j < kWide; ++j)
            b[j] = next();
        for (int r = 1; r < Rounds; ++r) {
            for (size_t j = 0; j < kWide; ++j)
                b[j] = _mm_aesenc_si128(b[j], k[r]);
        }
        for (size_t j = 0; j < kWide; ++j) {
            auto* p = reinterpret_cast<__m128i*>(data + at + 16 * j);
            b[j] = _mm_aesenclast_si128(b[j], k[Rounds]);
            _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), b[j]));
        }
    }
    for (; at < count; at += 16) {
        __m128i b = next();
        for (int r = 1; r < Rounds; ++r)
            b = _mm_aesenc_si128(b, k[r]);
        b = _mm_aesenclast_si128(b, k[Rounds]);
        if (count - at >= 16) {
            auto* p = reinterpret_cast<__m128i*>(data + at);
            _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), b));
        } else {
            alignas(16) uint8_t stream[16];
            _mm_store_si128(reinterpret_cast<__m128i*>(stream), b);
            XorInto(data + at, stream, count - at);
        }
    }
}

#endif

}  // namespace

CAESCoder::CAESCoder(Engine engine) : m_engine(engine) { }

CAESCoder::~CAESCoder() { EVP_CIPHER_CTX_free(m_ctx); }

int CAESCoder::SetKey(const uint8_t* key, int bits, const uint8_t counter[16])
{
    m_ready = 0;
    m_rounds = 0;
    const EVP_CIPHER* cipher = nullptr;
    int rounds = 0;
    switch (bits) {
    case 128:
        cipher = EVP_aes_128_ecb();
        rounds = 10;
        break;
    case 192:
        cipher = EVP_aes_192_ecb();
        rounds = 12;
        break;
    case 256:
        cipher = EVP_aes_256_ecb();
        rounds = 14;
        break;
    default:
        return 1;
    }
    if (!key || !counter)
        return 1;
    m_native = false;
#if AES_NATIVE
    static const bool hasAes = ProcessorHasAes();
    if (m_engine == Engine::kAuto && hasAes) {
        ExpandKey(key, bits / 32, rounds, m_roundKeys);
        m_native = true;
    }
#endif
    if (!m_native) {
        if (!m_ctx)
            m_ctx = EVP_CIPHER_CTX_new();
        if (!m_ctx || EVP_EncryptInit_ex(m_ctx, cipher, nullptr, key, nullptr) != 1 ||
            EVP_CIPHER_CTX_set_padding(m_ctx, 0) != 1)
            return 1;
    }
    std::memcpy(m_counter, counter, 16);
    m_rounds = rounds;
    m_ready = 1;
    return 0;
}

size_t CAESCoder::CtrCrypt(uint8_t* data, size_t count)
{
    if (!m_ready || !data)
        return 0;
    if (count == 0)
        return 0;
#if AES_NATIVE
    if (m_native) {
        uint64_t low = LoadLittle64(m_counter);
        uint64_t high = LoadLittle64(m_counter + 8);
        switch (m_rounds) {
        case 10:
            CtrNative<10>(m_roundKeys, data, count, low, high);
            break;
        case 12:
            CtrNative<12>(m_roundKeys, data, count, low, high);
            break;
        default:
            CtrNative<14>(m_roundKeys, data, count, low, high);
            break;
        }
        // The last step of a call does not advance the counter.
        Step(low, high, (count - 1) / 16);
        StoreLittle64(m_counter, low);
        StoreLittle64(m_counter + 8, high);
        return count;
    }
#endif
    return CtrCryptLibrary(data, count);
}

size_t CAESCoder::CtrCryptLibrary(uint8_t* data, size_t count)
{
    const size_t blocks = (count + 15) / 16;
    // Counter blocks, encrypted in place into the key stream.
    alignas(64) uint64_t words[kBatchBlocks * 2];
    auto* stream = reinterpret_cast<uint8_t*>(words);
    // The counter is committed only when the whole call succeeded. Its two
    // halves are little-endian numbers; the high one takes the carry.
    // (low, high) is the counter of the batch's first block.
    uint64_t low = LoadLittle64(m_counter);
    uint64_t high = LoadLittle64(m_counter + 8);
    size_t done = 0;
    for (size_t first = 0; first < blocks; first += kBatchBlocks) {
        const size_t batch = std::min(kBatchBlocks, blocks - first);
        if (std::endian::native == std::endian::little && low + (batch - 1) >= low) {
            FillCounters(words, low, high, batch);
        } else {
            uint64_t l = low, h = high;
            for (size_t b = 0; b < batch; ++b) {
                StoreLittle64(stream + b * 16, l);
                StoreLittle64(stream + b * 16 + 8, h);
                if (++l == 0)
                    ++h;
            }
        }
        // On to the next batch's first block, or to the call's last block:
        // the last step of a call does not advance the counter.
        Step(low, high, first + batch < blocks ? batch : batch - 1);
        int produced = 0;
        if (EVP_EncryptUpdate(m_ctx, stream, &produced, stream, int(batch * 16)) != 1 || produced != int(batch * 16))
            return 0;
        const size_t bytes = std::min(batch * 16, count - done);
        XorInto(data + done, stream, bytes);
        done += bytes;
    }
    StoreLittle64(m_counter, low);
    StoreLittle64(m_counter + 8, high);
    return count;
}
