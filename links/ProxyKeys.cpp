/*
 * Moves the six proxy settings between conf.dat and a CProxyConf, one key at a time, with no
 * caching in between.
 */
#include "links/ProxyKeys.h"

CProxyConf ReadProxyConf()
{
    CProxyConf c;
    c.proxy = ReadConf(ConfDat::proxy);
    c.proxyType = ReadConf(ConfDat::proxyType);
    c.proxyAddress = ReadConf(ConfDat::proxyAddress);
    c.proxyPort = ReadConf(ConfDat::proxyPort);
    c.proxyUser = ReadConf(ConfDat::proxyUser);
    c.proxyPass = ReadConf(ConfDat::proxyPass);
    return c;
}

bool WriteProxyConf(const CProxyConf& c)
{
    bool ok = WriteConf(ConfDat::proxy, c.proxy);
    // The write stands left of && so that it runs even after an earlier one failed.
    ok = WriteConf(ConfDat::proxyType, c.proxyType) && ok;
    ok = WriteConf(ConfDat::proxyAddress, c.proxyAddress) && ok;
    ok = WriteConf(ConfDat::proxyPort, c.proxyPort) && ok;
    ok = WriteConf(ConfDat::proxyUser, c.proxyUser) && ok;
    ok = WriteConf(ConfDat::proxyPass, c.proxyPass) && ok;
    return ok;
}
