#pragma once
// The proxy keys of conf.dat [SYSTEM]: both links read them when an account
// is set (CClientSocket::ReadProxySettings), and the proxy dialog writes them
// through the same constants (shell/Config.h), so the two sides agree.

#include "foundation/ConfKey.h"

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
