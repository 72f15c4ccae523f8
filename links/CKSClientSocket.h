#pragma once
// The transport of the data-centre link: the quote link's worker, connect,
// proxy and reconnect scheme, with the data-centre link's own texts, its own
// process-wide proxy settings and no edition in the account.
//
// Threads: as CClientSocket.

#include "links/CClientSocket.h"

class CKSClientSocket : public CClientSocket {
public:
    CKSClientSocket();
    ~CKSClientSocket() override;

    // Reads the proxy keys of section SYSTEM of conf.dat (the same keys and
    // kind codes as the quote link) into the data-centre link's settings.
    // Any thread.
    static void LoadKSProxySettings();
    static ProxySettings GetKSProxySettings();
    static void SetKSProxySettings(const ProxySettings& settings);

    // LoadKSProxySettings, then keeps the account for the next login. Main
    // thread.
    void SetUserInfo(const AnsiString& user, const AnsiString& password);

protected:
    ProxySettings LinkProxySettings() const override { return GetKSProxySettings(); }
    // The account under m_Lock. Any thread.
    void GetAccount(AnsiString* user, AnsiString* password) const;
};
