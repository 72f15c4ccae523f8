// The proxy reply reader: the first byte picks the handshake kind and state,
// the rest is what the proxy sent. A reply never consumes more than arrived.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "links/ProxyHandshake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const int16_t kKinds[] = {
        kProxySocks4, kProxySocks4A, kProxySocks5, kProxySocks5Auth, kProxyHttp, kProxyHttpAuth};
    const int16_t kind = kKinds[(data[0] & 0x0F) % 6];
    const int state = 1 + ((data[0] >> 4) % 3);
    const ProxyReplyResult r = ReadProxyReply(kind, state, data + 1, size - 1);
    if (r.consumed > size - 1)
        std::abort();
    if (r.verdict == ProxyVerdict::Incomplete && r.consumed != 0)
        std::abort();
    if (r.verdict != ProxyVerdict::Incomplete && r.verdict != ProxyVerdict::Failed && r.consumed == 0)
        std::abort();
    return 0;
}
