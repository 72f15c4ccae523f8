/*
 * Codes a buffer in place with a repeating XOR key; a second call with the same key and count
 * restores the data.
 */
#include "foundation/CXorCoder.h"

#include <algorithm>

int CXorCoder::SetKey(const uint8_t* key, int length)
{
    if (!key || length < 1 || length > 65536)
        return -1;
    m_key.assign(key, key + length);
    return 0;
}

size_t CXorCoder::Crypt(uint8_t* data, size_t count) const
{
    if (m_key.empty() || !data)
        return 0;
    const size_t keyLen = m_key.size();
    const uint8_t* key = m_key.data();
    size_t k = count % keyLen;
    size_t j = 0;
    // Runs of the key without a wrap inside, which the compiler vectorises.
    while (j < count) {
        // With a 4-byte key and count 6, k starts at 2: the first run uses key[2..3], the second
        // key[0..3].
        const size_t run = std::min(keyLen - k, count - j);
        for (size_t i = 0; i < run; ++i)
            data[j + i] ^= key[k + i];
        j += run;
        k = 0;
    }
    return count;
}
