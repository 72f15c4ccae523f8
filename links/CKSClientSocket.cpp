/*
 * Gives the data-centre link its own status texts and one proxy record shared by the whole
 * process, and keeps the account for the next login. Storing an account first rereads the proxy
 * settings. The proxy record has a mutex of its own, while the account sits under the link's
 * m_Lock.
 */
#include "links/CKSClientSocket.h"

#include <mutex>

namespace {

std::mutex g_KSProxyGuard;
ProxySettings g_KSProxy;  // guarded by g_KSProxyGuard

}  // namespace

CKSClientSocket::CKSClientSocket()
{
    m_Texts.failConnect = " (错误1)10秒后再次连接..地址:";
    m_Texts.failTick = " (错误2)10秒后再次连接..地址:";
    m_Texts.peerClosed = " (错误3)10秒后再次连接..地址:";
    m_Texts.proxyCheckLine = "ls检查用户信息...";
    m_Texts.proxyAuthEcho = "ks::::";
    m_Texts.proxyProgressWParam = 7;
}

CKSClientSocket::~CKSClientSocket() { CheckStoppedBeforeDestruction("CKSClientSocket"); }

void CKSClientSocket::LoadKSProxySettings()
{
    // The keys are the quote link's; only the settings they fill differ.
    SetKSProxySettings(ReadProxySettings());
}

ProxySettings CKSClientSocket::GetKSProxySettings()
{
    std::lock_guard<std::mutex> lock(g_KSProxyGuard);
    return g_KSProxy;
}

void CKSClientSocket::SetKSProxySettings(const ProxySettings& settings)
{
    std::lock_guard<std::mutex> lock(g_KSProxyGuard);
    g_KSProxy = settings;
}

void CKSClientSocket::SetUserInfo(const AnsiString& u, const AnsiString& p)
{
    // Done before m_Lock is taken, so the two locks are not nested and reading the file does not
    // hold up senders.
    LoadKSProxySettings();
    TCriticalSectionHolder hold(m_Lock);
    user = u;
    password = p;
}

void CKSClientSocket::GetAccount(AnsiString* u, AnsiString* p) const
{
    TCriticalSectionHolder hold(m_Lock);
    *u = user;
    *p = password;
}
