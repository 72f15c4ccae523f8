#include "foundation/CAESCoder.h"

#include <openssl/evp.h>

#include <algorithm>
#include <bit>
#include <cstring>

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

}  // namespace

CAESCoder::CAESCoder() = default;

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
    if (!m_ctx)
        m_ctx = EVP_CIPHER_CTX_new();
    if (!m_ctx || EVP_EncryptInit_ex(m_ctx, cipher, nullptr, key, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_padding(m_ctx, 0) != 1)
        return 1;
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
        const uint64_t step = first + batch < blocks ? batch : batch - 1;
        const uint64_t next = low + step;
        if (next < low)
            ++high;
        low = next;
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
