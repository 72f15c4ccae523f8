#pragma once
// The proxy keys of conf.dat [SYSTEM], and the one reading of them as a
// record: both links make their settings of it when an account is set
// (CClientSocket::ReadProxySettings), and the proxy dialog shows and saves
// the same record, so the two sides agree. Any thread.

#include "foundation/ConfKey.h"
#include "platform/AnsiString.h"

namespace ConfDat {
// Non-zero: both links connect through the proxy.
inline constexpr CConfIntKey proxy{"conf.dat", "SYSTEM", "proxy", 0};
// 1 HTTP CONNECT, 2 SOCKS5, 3 SOCKS4, 4 SOCKS4A; any other value SOCKS5.
inline constexpr CConfIntKey proxyType{"conf.dat", "SYSTEM", "proxyType", 0};
inline constexpr CConfTextKey proxyAddress{"conf.dat", "SYSTEM", "proxyAddress", ""};
inline constexpr CConfIntKey proxyPort{"conf.dat", "SYSTEM", "proxyPort", 1080};
inline constexpr CConfTextKey proxyUser{"conf.dat", "SYSTEM", "proxyUser", ""};
// Stored as typed.
inline constexpr CConfTextKey proxyPass{"conf.dat", "SYSTEM", "proxyPass", ""};
}  // namespace ConfDat

// The six keys as stored, each its default when missing.
struct CProxyConf {
    int proxy = 0;
    int proxyType = 0;
    AnsiString proxyAddress;
    int proxyPort = 1080;
    AnsiString proxyUser;
    AnsiString proxyPass;
};
// Reads the six keys afresh.
CProxyConf ReadProxyConf();
// Writes all six keys; false when any write failed.
bool WriteProxyConf(const CProxyConf& conf);
