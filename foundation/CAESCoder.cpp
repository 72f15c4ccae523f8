#include "foundation/CAESCoder.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>

namespace {

// Counter blocks encrypted per cipher call: enough to let the cipher run at
// full speed, small enough to stay on the stack.
constexpr size_t kBatchBlocks = 64;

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
    case 128: cipher = EVP_aes_128_ecb(); rounds = 10; break;
    case 192: cipher = EVP_aes_192_ecb(); rounds = 12; break;
    case 256: cipher = EVP_aes_256_ecb(); rounds = 14; break;
    default: return 1;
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

void CAESCoder::Increment(uint8_t counter[16])
{
    for (int i = 0; i < 8; ++i) {
        if (++counter[i] != 0)
            return;
    }
    for (int i = 8; i < 16; ++i) {
        if (++counter[i] != 0)
            return;
    }
}

size_t CAESCoder::CtrCrypt(uint8_t* data, size_t count)
{
    if (!m_ready || !data)
        return 0;
    if (count == 0)
        return 0;
    const size_t blocks = (count + 15) / 16;
    uint8_t counters[kBatchBlocks * 16];
    uint8_t stream[kBatchBlocks * 16];
    // The counter is committed only when the whole call succeeded.
    uint8_t counter[16];
    std::memcpy(counter, m_counter, 16);
    size_t done = 0;
    for (size_t first = 0; first < blocks; first += kBatchBlocks) {
        const size_t batch = std::min(kBatchBlocks, blocks - first);
        for (size_t b = 0; b < batch; ++b) {
            std::memcpy(counters + b * 16, counter, 16);
            if (first + b + 1 < blocks)
                Increment(counter);
        }
        int produced = 0;
        if (EVP_EncryptUpdate(m_ctx, stream, &produced, counters, int(batch * 16)) != 1 ||
            produced != int(batch * 16))
            return 0;
        const size_t bytes = std::min(batch * 16, count - done);
        for (size_t i = 0; i < bytes; ++i)
            data[done + i] ^= stream[i];
        done += bytes;
    }
    std::memcpy(m_counter, counter, 16);
    return count;
}
